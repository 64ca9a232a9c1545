/*
 * Routes open and save dialogs through one place. Each call records its caption, then returns the
 * oldest queued answer if there is one; otherwise it opens the Qt dialog. The queue and the
 * caption are function-local statics, shared by all callers until clear empties them.
 */
#include "widgets/file_dialog.h"

#include <QFileDialog>
#include <QQueue>

namespace gu {

namespace {
QQueue<QString>& queued_paths() {
    static QQueue<QString> queue;
    return queue;
}
QString& caption_seen() {
    static QString caption;
    return caption;
}
} // namespace

QString FileDialog::get_open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter) {
    // The caption is recorded even when a queued answer skips the dialog, so tests can check which
    // dialog was asked for.
    caption_seen() = caption;
    if (!queued_paths().isEmpty()) return queued_paths().dequeue();
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString FileDialog::get_save_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter) {
    caption_seen() = caption;
    if (!queued_paths().isEmpty()) return queued_paths().dequeue();
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

void FileDialog::set_next_answer(const QString& path) { queued_paths().enqueue(path); }
bool FileDialog::has_next_answer() { return !queued_paths().isEmpty(); }
QString FileDialog::last_caption() { return caption_seen(); }

void FileDialog::clear() {
    queued_paths().clear();
    caption_seen().clear();
}

} // namespace gu
