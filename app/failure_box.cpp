/*
 * Reports a failure on standard error and in a modal, always-on-top Qt message box, making a
 * temporary QApplication when none exists yet.
 */
#include "app/failure_box.h"

#include "app/failure_report.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <memory>

namespace dovrel {

void show_failure(const std::string& title, const std::string& text) {
    print_failure(title, text);
    show_failure_box(title, text);
}

void show_failure_box(const std::string& title, const std::string& text) {
    if (!has_display()) return;
    // Only before any application object, or under a GUI one, and only on the main thread.
    QCoreApplication* existing = QCoreApplication::instance();
    // A non-GUI application object, or a call off its thread, cannot host widgets, so only the
    // printed text remains.
    if (existing && (!qobject_cast<QApplication*>(existing) || QThread::currentThread() != existing->thread())) return;
    // Static, because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "dovrel";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    if (!existing) app = std::make_unique<QApplication>(argc, argv);
    QApplication::beep();
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title), QString::fromStdString(text));
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace dovrel
