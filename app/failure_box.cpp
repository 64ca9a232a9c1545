#include "app/failure_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <memory>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dovrel {

namespace {

bool has_display() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && (std::strcmp(platform, "offscreen") == 0 || std::strcmp(platform, "minimal") == 0)) return false;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

} // namespace

void show_failure(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
    if (!has_display()) return;
    // Only before any application object, or under a GUI one, and only on the main thread.
    QCoreApplication* existing = QCoreApplication::instance();
    if (existing && (!qobject_cast<QApplication*>(existing) || QThread::currentThread() != existing->thread())) return;
    static int argc = 1;
    static char name[] = "dovrel";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    if (!existing) app = std::make_unique<QApplication>(argc, argv);
    QApplication::beep();
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title), QString::fromStdString(text));
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

} // namespace dovrel
