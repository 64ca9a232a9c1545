/*
 * Shows the port's password record behind a "Set new password" box and two masked entries.
 * set_data keeps the stored record whole and resets the box and entries. get_data returns that
 * record unchanged unless the box is ticked and both entries match. In that case it builds a fresh
 * record, keeps its formatted text and passes the password to the shared PasswordCheck.
 */
#include "pages/locking_page.h"

#include "panel/password_check.h"
#include "panel/password_record.h"
#include "widgets/message_box.h"

#include <QCheckBox>
#include <QLineEdit>

namespace dovrel::pages {

LockingPage::LockingPage(panel::PasswordCheck& check, std::function<QString()> main_title, QWidget* parent)
    : PageForm({std::string(settings::locking::kPage), "Password Protection", "locking", Loading::dictionary_alone}, parent),
      m_check(check),
      m_main_title(std::move(main_title)),
      m_record(defaults()) {
    m_new_password = new QCheckBox(QStringLiteral("&Set new password"), this);
    m_new_password->setObjectName(QStringLiteral("newPasswordCheckBox"));
    add_wide(m_new_password);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("passwordLineEdit"));
    m_retyped = new QLineEdit(this);
    m_retyped->setObjectName(QStringLiteral("retypedLineEdit"));
    for (QLineEdit* entry : {m_password, m_retyped}) show_stars(entry);
    add_labelled(QStringLiteral("&Password:"), m_password, "password");
    add_labelled(QStringLiteral("&Retype Password:"), m_retyped, "retyped");
    connect(m_new_password, &QCheckBox::toggled, this, &LockingPage::enable_password_fields);
    // Run once so the entries start disabled, matching the unticked box.
    enable_password_fields();
    mark_help_topic();
}

void LockingPage::enable_password_fields() {
    for (QLineEdit* entry : {m_password, m_retyped}) entry->setEnabled(m_new_password->isChecked());
}

Status LockingPage::set_data(const std::string& value) {
    // A value that isn't a dictionary returns the error and leaves the previous record and entries
    // untouched.
    if (auto entries = tcl::split_dict(value); !entries) return make_error(entries.error());
    // The whole record: nothing of the one shown before (such as its scheme) survives.
    m_record = value;
    // Unticking means the next get_data returns this record until the user asks for a new one
    // again.
    m_new_password->setChecked(false);
    m_password->clear();
    m_retyped->clear();
    return ok_status();
}

Result<std::string> LockingPage::get_data() {
    if (!m_new_password->isChecked()) return m_record;
    if (m_password->text() != m_retyped->text()) {
        gu::MessageBox::critical(window(), m_main_title ? m_main_title() : QString(), QString::fromLatin1(kPasswordsDiffer));
        // A mismatch still succeeds with the old record, so saving goes on without changing the
        // password.
        return m_record;
    }
    const std::string password = m_password->text().toStdString();
    auto record = panel::make_password_record(password);
    // On failure neither m_record nor the accepted password changes.
    if (!record) return make_error(record.error());
    m_record = panel::format_password_record(*record);
    m_check.set_accepted_password(password);
    return m_record;
}

} // namespace dovrel::pages
