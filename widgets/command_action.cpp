/*
 * Implements command objects. set_state stores the state and broadcasts it to the state commands
 * attached under keys. attach can tie a command's lifetime to an owner's destroyed signal. invoke
 * runs the stored command only in the "normal" state.
 */
#include "widgets/command_action.h"

#include <vector>

namespace gu {

CommandAction::CommandAction(const QString& name, Command command, const QString& state, QObject* parent)
    : QObject(parent), m_name(name), m_command(std::move(command)), m_state(state) {
    setObjectName(name);
}

CommandAction::Command CommandAction::plain(std::function<void()> run) {
    return [run = std::move(run)](const QStringList&) {
        run();
        return QVariant();
    };
}

void CommandAction::set_state(const QString& state) {
    m_state = state;
    // A state command may attach or detach others; call a snapshot.
    std::vector<StateCommand> commands;
    commands.reserve(m_state_commands.size());
    // Copying first keeps the loop valid when a command attaches or detaches entries during the
    // call. The commands run in key order.
    for (const auto& entry : m_state_commands) commands.push_back(entry.second);
    for (const auto& command : commands) command(state);
}

void CommandAction::attach(const QString& key, StateCommand command, QObject* owner) {
    m_state_commands[key] = std::move(command);
    if (owner) {
        connect(owner, &QObject::destroyed, this, [this, key] { detach(key); });
    }
}

void CommandAction::detach(const QString& key) { m_state_commands.erase(key); }

QVariant CommandAction::invoke(const QStringList& args) {
    if (!is_normal() || !m_command) return {};
    return m_command(args);
}

} // namespace gu
