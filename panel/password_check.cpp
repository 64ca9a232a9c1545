#include "panel/password_check.h"

#include "panel/password_prompt.h"
#include "panel/password_record.h"
#include "panel/registry_write_failure.h"
#include "widgets/message_box.h"

namespace dovrel::panel {

PasswordCheck::PasswordCheck(const platform::Registry& registry, PasswordPrompter prompter)
    : m_registry(registry), m_prompter(prompter ? std::move(prompter) : PasswordPrompter(ask_password_in_prompt)) {}

bool PasswordCheck::check(platform::RunAs run_as, int port, QWidget* parent, const QString& title) {
    const auto hive = platform::hive_of(run_as);
    const PasswordRecord record =
        parse_password_record(m_registry.read(hive, platform::port_key(port), kLockingValue).value_or(""));
    if (!record.locked()) return true;
    if (password_matches(record, m_accepted)) {
        if (record.legacy()) show_write_failure(parent, title, upgrade_legacy_record(run_as, port, m_accepted));
        return true;
    }
    if (password_matches(record, "")) return true;
    const std::string typed = m_prompter(parent, title).toStdString();
    if (!typed.empty() && password_matches(record, typed)) {
        m_accepted = typed;
        if (record.legacy()) show_write_failure(parent, title, upgrade_legacy_record(run_as, port, typed));
        return true;
    }
    gu::MessageBox::critical(parent, title, QStringLiteral("Authorization failed"));
    return false;
}

// The old form's key is a cipher with a key built into every copy of the program: replace it by a
// salted hash as soon as the password is known. A failed write (no right to the machine's keys)
// leaves the old record, which still works; the user is told why it stays.
Status PasswordCheck::upgrade_legacy_record(platform::RunAs run_as, int port, const std::string& password) const {
    auto record = make_password_record(password);
    if (!record) return ok_status();
    return m_registry.write(platform::hive_of(run_as), platform::port_key(port), kLockingValue,
                            format_password_record(*record));
}

} // namespace dovrel::panel
