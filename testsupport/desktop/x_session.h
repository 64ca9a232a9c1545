#pragma once
// A private X display for desktop tests: Xvfb on a free display with the openbox window manager, and
// the X tools that drive and inspect it (xdotool, xprop; xmessage shows the manager's first window).
// Two uses:
//  - programs started with env() show their windows on it;
//  - the Xvfb test main starts one before the Qt application, so that the test's own windows live on
//    it (platform xcb); current() then returns it.
//
//   XSession x;
//   if (auto missing = x.missing_tool(); !missing.empty()) GTEST_SKIP() << missing << " missing";
//   ASSERT_TRUE(x.start());
//   program.setProcessEnvironment(x.env());

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <string>

namespace dovrel::test {

class XSession {
public:
    XSession() = default;
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // The session the Xvfb test main started for this process's own windows (nullptr outside one).
    static XSession* current();
    // Makes this session the process's own display (DISPLAY) and current().
    void serve_this_process();

    // The first of Xvfb, openbox, xdotool, xprop and xmessage that is not installed, or "".
    static std::string missing_tool();
    // Starts the server and the window manager and waits until the manager has taken the screen and
    // shows the windows mapped on it; false (with why()) when a program is missing or fails.
    bool start();
    // Starts only the server, for tests of what a desktop without a window manager shows; false
    // (with why()) when Xvfb or xdotool is missing or fails.
    bool start_server();
    const QString& why() const { return m_why; }
    // ":N", once started.
    const QString& display() const { return m_display; }
    // The environment of programs shown on this display (no offscreen platform).
    const QProcessEnvironment& env() const { return m_env; }

    // Runs an X tool on the display and returns its trimmed standard output.
    std::string tool(const QString& program, const QStringList& args) const;
    // Runs xdotool with the arguments; true when it ended with success.
    bool xdotool(const QStringList& args) const;
    // The first window whose name matches the regular expression, or "".
    std::string find_window(const QString& name_pattern) const;
    // Real key strokes in xdotool's names ("alt+f", "Down", "F4", "ctrl+s") into the focused window.
    bool key(const QString& keys) const;
    // Types a text into the focused window.
    bool type(const QString& text) const;
    // Gives a window the input focus through the window manager and waits until it has it.
    bool activate(const std::string& window) const;
    bool activate(unsigned long window_id) const;

private:
    bool fail(const QString& why);
    bool start_window_manager();
    bool window_manager_ended();
    bool window_manager_took_the_screen();
    bool window_manager_shows_windows();
    static void stop(QProcess& process);

    QProcess m_server, m_window_manager;
    QProcessEnvironment m_env;
    QString m_display;
    QString m_why;
};

} // namespace dovrel::test
