#pragma once
// A real X display for desktop tests: Xvfb with the openbox window manager, and the X tools that
// drive and inspect it (xdotool, xprop). Programs started with env() appear on it.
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

    // The first of Xvfb, openbox, xdotool and xprop that is not installed, or "".
    static std::string missing_tool();
    // Starts the server and the window manager; false when either cannot start.
    bool start();
    // The environment of programs shown on this display (no offscreen platform).
    const QProcessEnvironment& env() const { return m_env; }

    // Runs an X tool on the display and returns its trimmed standard output.
    std::string tool(const QString& program, const QStringList& args) const;
    // The first window whose name matches the regular expression, or "".
    std::string find_window(const QString& name_pattern) const;
    // Types keys ("F3", "ctrl+s") into the focused window.
    void key(const QString& keys) const;
    void activate(const std::string& window) const;

private:
    QProcess m_server, m_window_manager;
    QProcessEnvironment m_env;
};

} // namespace dovrel::test
