#pragma once
// The password check that guards the service commands of a port: the settings dialog, Start, Stop,
// Run, install, the Autostart switch and the test dialogs. The password last accepted (or last set on
// the password page) is tried first for every port until the editor exits; it is never stored.

#include "platform/port_paths.h"
#include "platform/registry.h"
#include "runtime/settings_table.h"

#include <QString>

class QWidget;

#include <functional>
#include <string>

namespace dovrel::panel {

inline const std::string kLockingValue = std::string(settings::kPageValuePrefix) + std::string(settings::locking::kPage);

// Asks for a password: parent window and title; "" when the prompt was escaped.
using PasswordPrompter = std::function<QString(QWidget* parent, const QString& title)>;

class PasswordCheck {
public:
    explicit PasswordCheck(const platform::Registry& registry, PasswordPrompter prompter = {});

    // True when the port may be managed: it has no lock, the accepted or the empty password matches,
    // or the password typed into the prompt does. Refused: the "Authorization failed" box.
    // A record of the earlier form that the typed password matches is rewritten in the current form.
    bool check(platform::RunAs run_as, int port, QWidget* parent, const QString& title);

    const std::string& accepted_password() const { return m_accepted; }
    // The password page sets a new password: it becomes the accepted one.
    void set_accepted_password(std::string password) { m_accepted = std::move(password); }

private:
    Status upgrade_legacy_record(platform::RunAs run_as, int port, const std::string& password) const;

    const platform::Registry& m_registry;
    PasswordPrompter m_prompter;
    std::string m_accepted;
};

} // namespace dovrel::panel
