#include "testsupport/desktop/x_session.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>

namespace dovrel::test {

namespace {
XSession* g_current = nullptr;
}

XSession* XSession::current() { return g_current; }

void XSession::serve_this_process() {
    qputenv("DISPLAY", m_display.toLocal8Bit());
    g_current = this;
}

XSession::~XSession() {
    stop(m_window_manager);
    stop(m_server);
    if (g_current == this) g_current = nullptr;
}

std::string XSession::missing_tool() {
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop", "xmessage"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) return tool;
    }
    return {};
}

bool XSession::fail(const QString& why) {
    m_why = why;
    return false;
}

bool XSession::start() {
    if (const std::string missing = missing_tool(); !missing.empty())
        return fail(QString::fromStdString(missing) + QStringLiteral(" is not installed"));
    if (!start_server()) return false;
    // A window manager that ends, or has not taken the screen or shown a window after a while, is given
    // one more start before the session gives up; why() then tells how it ended.
    for (int attempt = 1;; ++attempt) {
        if (start_window_manager()) return true;
        if (attempt == 2) return false;
        stop(m_window_manager);
    }
}

bool XSession::start_server() {
    for (const char* tool : {"Xvfb", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return fail(QString::fromLatin1(tool) + QStringLiteral(" is not installed"));
    }
    // -displayfd picks a free display and writes its number once the server takes connections.
    // -noreset: by default the server resets when its last client leaves and drops a client that
    // connects meanwhile, and a session's first clients (a tool that looks at the root window and the
    // window manager, or the notification area) come and go at the same moment.
    // -r turns off key auto-repeat: xdotool held up between a press and its release on a busy machine
    // would otherwise type the key again.
    m_server.start(QStringLiteral("Xvfb"),
                   {"-displayfd", "1", "-noreset", "-r", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    if (!m_server.waitForStarted(5000)) return fail(QStringLiteral("Xvfb did not start"));
    const QDeadlineTimer deadline(30000);
    while (!m_server.canReadLine()) {
        if (deadline.hasExpired() || !m_server.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return fail(QStringLiteral("Xvfb did not give its display: ") + QString::fromLocal8Bit(m_server.readAllStandardError()));
    }
    m_display = u':' + QString::fromLatin1(m_server.readLine()).trimmed();
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(QStringLiteral("DISPLAY"), m_display);
    m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The first key xdotool types makes its own keyboard the server's keyboard, and the server tells
    // every client that the keyboard map changed: openbox then takes back and sets again all its key
    // bindings, and a key pressed meanwhile (Alt+F4) reaches the window instead. One key typed before
    // any client connects makes that change while nobody listens.
    if (!xdotool({"key", "shift"})) return fail(QStringLiteral("xdotool could not type on %1").arg(m_display));
    return true;
}

bool XSession::start_window_manager() {
    m_window_manager.setProcessEnvironment(m_env);
    m_window_manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_window_manager.start(QStringLiteral("openbox"), {"--sm-disable"});
    if (!m_window_manager.waitForStarted(5000)) return fail(QStringLiteral("openbox did not start"));
    return window_manager_took_the_screen() && window_manager_shows_windows();
}

bool XSession::window_manager_ended() {
    // No event loop runs here, so only a wait of its own tells that the process has ended.
    return m_window_manager.waitForFinished(0) || m_window_manager.state() == QProcess::NotRunning;
}

bool XSession::window_manager_took_the_screen() {
    // The window manager has the screen once it has announced itself on the root window. No event loop
    // may run yet (the test main starts this before the Qt application), so poll the outside tool. On
    // two busy cores (CI's ctest runs twice as many tests as cores) this took over 10 s once.
    const QDeadlineTimer deadline(20000);
    std::string root_property;
    while ((root_property = tool(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"})).find("window id") == std::string::npos) {
        const bool ended = window_manager_ended();
        if (ended || deadline.hasExpired()) {
            QString why = ended ? QStringLiteral("openbox ended (exit code %1)").arg(m_window_manager.exitCode())
                                : QStringLiteral("openbox did not take the screen");
            // What openbox printed is in the test's own error output.
            why += QStringLiteral(" on %1; xprop -root said \"%2\"").arg(m_display, QString::fromStdString(root_property));
            return fail(why);
        }
        QThread::msleep(50);
    }
    return true;
}

bool XSession::window_manager_shows_windows() {
    // openbox announces itself before it has read its settings and theme, and a map request it reads
    // in that time waits in its own queue until another event wakes it: a window mapped then was never
    // shown. So the session is ready only once openbox has shown a window of ours, and while it has
    // not, each look touches a root window property: openbox hears that and serves what it holds.
    static const QString kProbe = QStringLiteral("dovrel-window-manager-probe");
    QProcess probe;
    probe.setProcessEnvironment(m_env);
    probe.start(QStringLiteral("xmessage"), {"-name", kProbe, kProbe});
    if (!probe.waitForStarted(5000)) return fail(QStringLiteral("xmessage did not start"));
    const QDeadlineTimer deadline(20000);
    while (tool(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", u'^' + kProbe + u'$'}).empty()) {
        QString why;
        if (window_manager_ended()) why = QStringLiteral("openbox ended before it showed a window on %1");
        else if (probe.waitForFinished(0)) why = QStringLiteral("xmessage ended before openbox showed its window on %1");
        else if (deadline.hasExpired()) why = QStringLiteral("openbox showed no window on %1 in 20 s");
        if (!why.isEmpty()) {
            stop(probe);
            return fail(why.arg(m_display));
        }
        tool(QStringLiteral("xprop"), {"-root", "-f", "_DOVREL_WAKE", "32c", "-set", "_DOVREL_WAKE", "1"});
        QThread::msleep(50);
    }
    stop(probe);
    return true;
}

void XSession::stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

std::string XSession::tool(const QString& program, const QStringList& args) const {
    QProcess p;
    p.setProcessEnvironment(m_env);
    p.start(program, args);
    p.waitForFinished(10000);
    return p.readAllStandardOutput().trimmed().toStdString();
}

bool XSession::xdotool(const QStringList& args) const {
    QProcess p;
    p.setProcessEnvironment(m_env);
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

std::string XSession::find_window(const QString& name_pattern) const {
    const std::string found = tool(QStringLiteral("xdotool"), {"search", "--name", name_pattern});
    return found.substr(0, found.find('\n'));
}

bool XSession::key(const QString& keys) const { return xdotool({"key", "--clearmodifiers", keys}); }

bool XSession::type(const QString& text) const { return xdotool({"type", "--delay", "20", text}); }

bool XSession::activate(const std::string& window) const {
    const QString id = QString::fromStdString(window);
    return xdotool({"windowactivate", "--sync", id}) && xdotool({"windowfocus", "--sync", id});
}

bool XSession::activate(unsigned long window_id) const { return activate(std::to_string(window_id)); }

} // namespace dovrel::test
