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

std::string XSession::missing_tool() {
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop"}) {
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
    // -displayfd picks a free display and writes its number.
    m_server.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    if (!m_server.waitForStarted(5000) || !m_server.waitForReadyRead(30000)) return fail(QStringLiteral("Xvfb did not start"));
    m_display = u':' + QString::fromLatin1(m_server.readLine()).trimmed();
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(QStringLiteral("DISPLAY"), m_display);
    m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_window_manager.setProcessEnvironment(m_env);
    m_window_manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_window_manager.start(QStringLiteral("openbox"), {"--sm-disable"});
    if (!m_window_manager.waitForStarted(5000)) return fail(QStringLiteral("openbox did not start"));
    // The window manager is up once it has announced itself on the root window. No event loop may
    // run yet (the test main starts this before the Qt application), so poll the outside tool. On two
    // busy cores (CI's ctest runs twice as many tests as cores) this took over 10 s once.
    const QDeadlineTimer deadline(30000);
    while (!window_manager_ready()) {
        if (deadline.hasExpired()) return fail(QStringLiteral("openbox did not take the screen"));
        QThread::msleep(50);
    }
    return true;
}

bool XSession::window_manager_ready() const {
    return tool(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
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
