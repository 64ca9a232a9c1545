#pragma once
// A user at the X display of the running test (the Xvfb test main's): types and clicks with xdotool,
// finds windows by their titles, reads what the programs put on the clipboard, and keeps a picture of
// each window it looks at under build/screenshots/<suite>/. It knows nothing of the programs' widgets.

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace dovrel::test {

class DesktopUser {
public:
    // The pause between two looks at the screen: each look starts a process, and looks every few
    // milliseconds would take the processor from the programs being waited for.
    static constexpr int kLookMs = 100;

    // True when the test runs on a real X display with the tools the user needs.
    static bool available(std::string* missing);

    // Waits for a shown window whose title matches the regular expression, other than those in
    // `besides`; its id, or "".
    std::string wait_for_window(const QString& title_pattern, int ms = 15000, const std::vector<std::string>& besides = {}) const;
    // True once no shown window's title matches.
    bool wait_until_gone(const QString& title_pattern, int ms = 15000) const;
    // Gives the window the input focus and waits until the window manager says it has it.
    bool activate(const std::string& window) const;
    // The window the window manager names active.
    std::string active_window() const;
    // The window the X server sends keys to: the window manager names the active window first, and the
    // two can part for a moment (keys typed then go elsewhere).
    std::string input_focus() const;
    QString title(const std::string& window) const;
    // Where the window is on the screen (its inside, without the frame).
    QRect geometry(const std::string& window) const;
    // The process that owns the window (0 when unknown).
    qint64 pid(const std::string& window) const;

    // Key strokes in xdotool's names ("alt+s", "Return", "ctrl+a") to the focused window.
    void key(const QString& keys) const;
    void keys(const QStringList& sequence) const;
    void type(const QString& text) const;
    // A click of the button (1 left, 3 right) at a point of the screen.
    void click(const QPoint& at, int button = 1) const;

    // What a program last copied to the clipboard.
    QString clipboard() const;
    // Sends the keys, the last of which copies, to the window once it is active, and waits up to ms
    // for a copy whose text `wanted` accepts. Only a copy made after the keys were sent counts: a
    // window that takes no keys (busy, or covered by a window of its own that took them) copies nothing.
    bool copies(const std::string& window, const QStringList& sequence,
                const std::function<bool(const QString&)>& wanted, int ms) const;
    // A picture of the window's inside as it is on the screen now.
    QImage shot(const std::string& window) const;
    // Saves a picture of the window (the whole screen when window is "") as <name>.png; its path.
    QString picture(const std::string& window, const QString& name) const;
    // For a failure's report: the window with the focus and every shown window, each with its title
    // and process, one a line.
    std::string screen_report() const;

private:
    std::string tool(const QStringList& args, int* exit_code = nullptr) const;
    std::string output_of(const QString& program, const QStringList& args, int* exit_code = nullptr) const;
};

} // namespace dovrel::test
