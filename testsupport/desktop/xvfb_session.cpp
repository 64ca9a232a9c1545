/*
 * Runs a private X display for tests: start() checks that Xvfb, openbox and xdotool exist, starts
 * Xvfb, exports its display as DISPLAY, then starts openbox and waits until it manages the root
 * window. The constructor makes the object the one current() returns, and the destructor clears
 * that only if it still points here. Key presses and focus changes go through short-lived xdotool
 * processes once start() has returned true.
 */
#include "testsupport/desktop/xvfb_session.h"

#include <QStandardPaths>
#include <QThread>

namespace dovrel::test {

namespace {
XvfbSession* g_current = nullptr;
}

XvfbSession* XvfbSession::current() { return g_current; }

XvfbSession::XvfbSession() { g_current = this; }

XvfbSession::~XvfbSession() {
    // The window manager is stopped before the server it is a client of; each gets 3 s to end on
    // SIGTERM before it is killed.
    for (QProcess* p : {&m_window_manager, &m_server}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }
    if (g_current == this) g_current = nullptr;
}

bool XvfbSession::start() {
    for (const char* program : {"Xvfb", "openbox", "xdotool"}) {
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            m_why = QStringLiteral("%1 is not installed").arg(program);
            return false;
        }
    }
    // -displayfd picks a free display and writes its number.
    m_server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    if (!m_server.waitForStarted(5000) || !m_server.waitForReadyRead(10000)) {
        m_why = QStringLiteral("Xvfb did not start");
        return false;
    }
    // Xvfb writes the display number it chose to its standard output, e.g. "99", which becomes
    // ":99".
    m_display = u':' + QString::fromLatin1(m_server.readLine()).trimmed();
    qputenv("DISPLAY", m_display.toLocal8Bit());

    // Read after the qputenv above, so openbox inherits the new DISPLAY.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    m_window_manager.setProcessEnvironment(env);
    m_window_manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_window_manager.start("openbox", {"--sm-disable"});
    if (!m_window_manager.waitForStarted(5000)) {
        m_why = QStringLiteral("openbox did not start");
        return false;
    }
    // The window manager is up once it has announced itself on the root window.
    for (int i = 0; i < 100; ++i) {
        QProcess wm;
        wm.start("sh", {"-c", "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null"});
        wm.waitForFinished(2000);
        if (wm.readAllStandardOutput().contains("window id")) return true;
        QThread::msleep(50);  // polling an outside process; no event loop runs yet
    }
    m_why = QStringLiteral("openbox did not take the screen");
    return false;
}

bool XvfbSession::xdotool(const QStringList& args) {
    QProcess tool;
    tool.start("xdotool", args);
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

bool XvfbSession::activate(unsigned long window_id) {
    return xdotool({"windowactivate", "--sync", QString::number(window_id)}) &&
           xdotool({"windowfocus", "--sync", QString::number(window_id)});
}

} // namespace dovrel::test
