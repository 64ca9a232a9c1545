#pragma once
// Files handed to the running editor from outside (the tray's "Edit the Rules", a second start)
// arrive whenever an event loop runs, also inside a modal dialog's own loop. Opening one there
// would replace the table under a dialog that is about to write a row of it, so the hand-over waits
// until that dialog's loop has ended and no modal window (nor popup) is open; then the file is
// opened as usual, with the save question. A file the user picks in the open dialog meanwhile is
// the user's later word, and the waiting file is dropped.

#include <QObject>

#include <functional>
#include <optional>
#include <string>

class QTimer;

namespace dovrel::editor {

class HandOverGate : public QObject {
    Q_OBJECT
public:
    explicit HandOverGate(std::function<void(const std::string& file)> open, QObject* parent = nullptr);

    // Opens the file now, or once the way is clear. A later hand-over replaces one still waiting:
    // the newest file is the one asked for.
    void deliver(const std::string& file);
    // Forgets a file still waiting: the user chose another one after it came.
    void withdraw();
    bool holding() const { return m_waiting.has_value(); }

private:
    static bool window_in_the_way();
    void try_again();

    std::function<void(const std::string&)> m_open;
    std::optional<std::string> m_waiting;
    // The event loop level at which the hand-over arrived while a window was in the way: the code
    // that opened that window goes on only once the level is below it again.
    int m_blocked_level = 0;
    QTimer* m_retry;
};

} // namespace dovrel::editor
