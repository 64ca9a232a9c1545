#pragma once
// A private X server for tests of real keyboard and focus paths: Xvfb on a free display with the
// openbox window manager, and xdotool to type on it. The Xvfb test main starts it before the Qt
// application so that the test's own windows live on it (platform xcb).

#include <QProcess>
#include <QString>
#include <QStringList>

namespace dovrel::test {

class XvfbSession {
public:
    // The session of the running Xvfb test binary (nullptr outside one).
    static XvfbSession* current();

    XvfbSession();
    ~XvfbSession();

    // Starts the server and the window manager; false (with why()) when a program is missing or fails.
    bool start();
    const QString& why() const { return m_why; }
    const QString& display() const { return m_display; }

    // Runs xdotool with the arguments and waits for it; true when it succeeded.
    bool xdotool(const QStringList& args);
    // Real key strokes in xdotool's names ("alt+f", "Down", "F4", "Escape").
    bool key(const QString& keys) { return xdotool({"key", "--clearmodifiers", keys}); }
    bool type(const QString& text) { return xdotool({"type", "--delay", "20", text}); }
    // Gives a window the input focus through the window manager and waits until it has it.
    bool activate(unsigned long window_id);

private:
    QProcess m_server;
    QProcess m_window_manager;
    QString m_display;
    QString m_why;
};

} // namespace dovrel::test
