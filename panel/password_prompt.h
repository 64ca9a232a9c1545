#pragma once
// The prompt of the password check: "Enter password to manage this service:" over an entry that shows
// "*" for each character. Return closes it; Escape empties the entry and closes it; the close box keeps
// what was typed.

#include <QDialog>

class QLineEdit;

namespace dovrel::panel {

class PasswordPrompt : public QDialog {
    Q_OBJECT
public:
    PasswordPrompt(QWidget* parent, const QString& title);
    QString password() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLineEdit* m_entry;
};

// Shows the prompt centred over the parent and waits for it to close; what was typed ("" after Escape).
QString ask_password_in_prompt(QWidget* parent, const QString& title);

} // namespace dovrel::panel
