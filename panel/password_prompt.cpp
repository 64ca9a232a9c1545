/*
 * Builds the password prompt and a helper that runs it modally. The entry's text is the answer
 * however the dialog closes, and Escape is caught so that it empties the entry before rejecting.
 */
#include "panel/password_prompt.h"

#include "widgets/centring.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace dovrel::panel {

PasswordPrompt::PasswordPrompt(QWidget* parent, const QString& title) : QDialog(parent) {
    setObjectName(QStringLiteral("askpwd"));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(new QLabel(QStringLiteral("Enter password to manage this service:"), this));
    m_entry = new QLineEdit(this);
    m_entry->setObjectName(QStringLiteral("passwordLineEdit"));
    m_entry->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_entry);
    // Return accepts the dialog with the typed text still in the entry.
    connect(m_entry, &QLineEdit::returnPressed, this, &QDialog::accept);
    m_entry->setFocus();
}

QString PasswordPrompt::password() const { return m_entry->text(); }

QString ask_password_in_prompt(QWidget* parent, const QString& title) {
    PasswordPrompt prompt(parent, title);
    // Centring happens only with a parent; without one the dialog goes where Qt puts it.
    if (parent) gu::two_center(&prompt, parent);
    prompt.exec();
    return prompt.password();
}

void PasswordPrompt::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Clearing before reject is what makes Escape give "", while the close box leaves the
        // typed text to be returned.
        m_entry->clear();
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace dovrel::panel
