/*
 * Shows the real modal dialogs behind PanelDialogs; each call blocks in the dialog's own event
 * loop until it closes.
 */
#include "panel/panel_dialogs.h"

#include "panel/password_prompt.h"

#include <QFileDialog>
#include <QMessageBox>

namespace dovrel::panel {

void QtPanelDialogs::show_error(QWidget* parent, const QString& title, const QString& message) {
    QMessageBox::critical(parent, title, message);
}

QString QtPanelDialogs::ask_password(QWidget* parent, const QString& title) {
    PasswordPrompt prompt(parent, title);
    // The result of exec is not looked at, so the entry's text is returned however the prompt
    // closed.
    prompt.exec();
    return prompt.password();
}

QString QtPanelDialogs::save_file_name(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("Text (*.txt)"));
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    // Cancel, or acceptance with no file chosen, gives an empty string; a name typed without a
    // suffix gets ".txt" from the dialog.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace dovrel::panel
