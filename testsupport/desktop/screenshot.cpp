/*
 * Gives each GoogleTest suite its own screenshot folder in the build tree and saves widget or
 * whole-screen grabs there as PNG files. Each save returns the file's path, or an empty string
 * when saving fails. save_screen_when_drawn keeps grabbing the screen until the popup's own
 * picture shows at the popup's place, and only then saves.
 */
#include "testsupport/desktop/screenshot.h"

#include "testsupport/scratch_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>

namespace dovrel::test {

// Outside a running test the suite is "misc", and a slash becomes an underscore so that it adds no
// folder level: suite "Tray/Menu" goes to <build>/screenshots/Tray_Menu. An empty binary_dir falls
// back to the working directory.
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
    // With no primary screen, nothing is saved and an empty string is returned.
    return screen ? save(screen->grabWindow(0), name) : QString();
}

QString save_screen_when_drawn(QWidget* popup, const QString& name) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    // Both pictures are converted to RGB32 so that their rows can be compared byte for byte.
    const QImage own = popup->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect place(popup->mapToGlobal(QPoint(0, 0)), popup->size());
    QPixmap shot;
    // At most 100 rounds of up to 50 ms of event processing each; after that, the last grab is
    // saved even if it never matched.
    for (int tries = 0; tries < 100; ++tries) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        shot = screen->grabWindow(0);
        const QImage shown = shot.copy(place).toImage().convertToFormat(QImage::Format_RGB32);
        // A middle row of the popup as drawn by itself and as shown on the screen.
        const int y = own.height() / 2;
        // The size check comes first so that reading the screen's row stays within it. Only one
        // row is compared: for a popup 120 pixels high, that is row 60.
        if (!own.isNull() && shown.size() == own.size() &&
            std::equal(own.constScanLine(y), own.constScanLine(y) + own.bytesPerLine(), shown.constScanLine(y)))
            break;
    }
    return save(shot, name);
}

} // namespace dovrel::test
