#pragma once
// "Password Protection" (z1locking): the port's password record, which guards the editor's service
// commands. The stored record is kept whole until a new password is set: "Set new password" with the
// same password typed twice makes a new record (and makes that password the accepted one); two
// different passwords keep the record and say so. Both fields empty make a record that never prompts.

#include "pages/page_form.h"

#include <QString>

#include <functional>

class QCheckBox;

namespace dovrel::panel {
class PasswordCheck;
}

namespace dovrel::pages {

inline constexpr const char* kPasswordsDiffer = "Two passwords differ. Password unchanged.";

class LockingPage : public PageForm {
    Q_OBJECT
public:
    // main_title: the title of the editor's window, which error boxes carry.
    LockingPage(panel::PasswordCheck& check, std::function<QString()> main_title, QWidget* parent = nullptr);

    std::string defaults() const override { return "key {} salt {}"; }
    Status set_data(const std::string& value) override;
    Result<std::string> get_data() override;

private:
    void enable_password_fields();

    panel::PasswordCheck& m_check;
    std::function<QString()> m_main_title;
    std::string m_record;
    QCheckBox* m_new_password;
    QLineEdit* m_password;
    QLineEdit* m_retyped;
};

} // namespace dovrel::pages
