#include "testsupport/desktop/screenshot.h"

#include "testsupport/scratch_env.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

namespace dovrel::test {

QString screenshot_dir() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    QString suite = info ? QString::fromUtf8(info->test_suite_name()) : QStringLiteral("misc");
    suite.replace(u'/', u'_');
    const QString dir = QString::fromStdString(binary_dir().empty() ? std::string(".") : binary_dir()) +
                        QStringLiteral("/screenshots/") + suite;
    QDir().mkpath(dir);
    return dir;
}

namespace {
QString save(const QPixmap& picture, const QString& name) {
    const QString path = screenshot_dir() + u'/' + name + QStringLiteral(".png");
    return picture.save(path, "PNG") ? path : QString();
}
} // namespace

QString save_screenshot(QWidget* widget, const QString& name) { return save(widget->grab(), name); }

QString save_screen(const QString& name) {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? save(screen->grabWindow(0), name) : QString();
}

} // namespace dovrel::test
