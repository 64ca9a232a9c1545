#include "widgets/file_dialog.h"

#include <QFileDialog>
#include <QQueue>

namespace gu {

namespace {
QQueue<QString>& answers() {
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
    caption_seen() = caption;
    if (!answers().isEmpty()) return answers().dequeue();
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString FileDialog::get_save_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter) {
    caption_seen() = caption;
    if (!answers().isEmpty()) return answers().dequeue();
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

void FileDialog::set_next_answer(const QString& path) { answers().enqueue(path); }
bool FileDialog::has_next_answer() { return !answers().isEmpty(); }
QString FileDialog::last_caption() { return caption_seen(); }

void FileDialog::clear() {
    answers().clear();
    caption_seen().clear();
}

} // namespace gu
