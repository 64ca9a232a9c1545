/*
 * Implements the file commands' prompts with real message boxes and file dialogs parented on one
 * widget. The question box maps the pressed button to a yes, no or cancel answer. Both file
 * choosers share one dialog setup that filters for .dvr files and differ only in accept mode.
 */
#include "editor/editor_prompts.h"

#include "editor/file_commands.h"
#include "widgets/message_box.h"

#include <QFileDialog>

namespace dovrel::editor {

namespace {

const QString kFileTypes = QStringLiteral("Dovrel files (*.dvr);;All files (*)");

std::string run_file_dialog(QWidget* parent, const std::string& folder, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent, QString(), QString::fromStdString(folder), kFileTypes);
    dialog.setAcceptMode(mode);
    // Opening needs an existing file, while saving accepts a new name; the default suffix adds dvr
    // to a name typed without one.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("dvr"));
    // A rejected dialog or an empty selection gives "", the same as a cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front().toStdString();
}

} // namespace

EditorPrompts::Answer QtEditorPrompts::ask_yes_no_cancel(const std::string& title, const std::string& text) {
    const auto button = gu::MessageBox::show(m_parent, QMessageBox::Warning, escaped_title(title),
                                             QString::fromStdString(text),
                                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (button == QMessageBox::Yes) return Answer::yes;
    if (button == QMessageBox::No) return Answer::no;
    // Any button other than Yes or No, Cancel included, counts as cancel.
    return Answer::cancel;
}

void QtEditorPrompts::show_error(const std::string& title, const std::string& text) {
    gu::MessageBox::show(m_parent, QMessageBox::Critical, escaped_title(title), QString::fromStdString(text));
}

std::string QtEditorPrompts::choose_file_to_open(const std::string& folder) {
    return run_file_dialog(m_parent, folder, QFileDialog::AcceptOpen);
}

std::string QtEditorPrompts::choose_file_to_save(const std::string& folder) {
    return run_file_dialog(m_parent, folder, QFileDialog::AcceptSave);
}

} // namespace dovrel::editor
