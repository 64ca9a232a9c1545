#pragma once
// Answers the panel's questions from a queue and records every box shown.

#include "panel/panel_dialogs.h"

#include <QStringList>

namespace dovrel::panel::fakes {

class FakeDialogs : public PanelDialogs {
public:
    void show_error(QWidget*, const QString& title, const QString& message) override {
        errors << title + QStringLiteral(" | ") + message;
    }
    QString ask_password(QWidget*, const QString&) override {
        ++prompts;
        return passwords.isEmpty() ? QString() : passwords.takeFirst();
    }
    QString save_file_name(QWidget*) override { return save_name; }

    QStringList passwords;  // answers of the password prompt, in order
    QString save_name;
    QStringList errors;     // "title | message"
    int prompts = 0;
};

} // namespace dovrel::panel::fakes
