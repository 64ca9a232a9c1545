#pragma once
// A command object: one named user command with a state ("normal" = enabled, anything else =
// disabled) and the code it runs. Menu entries, toolbar buttons and link labels that show the
// command attach a state command and follow the state from the moment they are made.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>

namespace gu {

class CommandAction : public QObject {
    Q_OBJECT
public:
    using Command = std::function<QVariant(const QStringList& args)>;
    using StateCommand = std::function<void(const QString& state)>;

    CommandAction(const QString& name, Command command, const QString& state = QStringLiteral("normal"),
                  QObject* parent = nullptr);

    // A command that takes no arguments and gives no result.
    static Command plain(std::function<void()> run);

    const QString& name() const { return m_name; }
    const QString& state() const { return m_state; }
    bool is_normal() const { return m_state == QLatin1String("normal"); }

    // Stores the state and calls every state command with it, even when it did not change.
    // An exception of a state command reaches the caller.
    void set_state(const QString& state);
    void set_enabled(bool enabled) { set_state(enabled ? QStringLiteral("normal") : QStringLiteral("disabled")); }

    void set_command(Command command) { m_command = std::move(command); }

    // Adds a state command under a key; attaching a key twice keeps one (the latest). With an owner,
    // the command is detached when the owner is destroyed.
    void attach(const QString& key, StateCommand command, QObject* owner = nullptr);
    void detach(const QString& key);
    bool is_attached(const QString& key) const { return m_state_commands.count(key) != 0; }

    // Runs the command with the arguments when the state is "normal"; otherwise does nothing and
    // returns an invalid value.
    QVariant invoke(const QStringList& args = {});

private:
    QString m_name;
    Command m_command;
    QString m_state;
    std::map<QString, StateCommand> m_state_commands;
};

} // namespace gu
