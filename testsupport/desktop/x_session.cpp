#include "testsupport/desktop/x_session.h"

#include <QStandardPaths>

namespace dovrel::test {

XSession::~XSession() {
    for (QProcess* p : {&m_window_manager, &m_server}) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(3000);
        }
    }
}

std::string XSession::missing_tool() {
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) return tool;
    }
    return {};
}

bool XSession::start() {
    m_server.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    if (!m_server.waitForStarted(5000) || !m_server.waitForReadyRead(10000)) return false;
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(QStringLiteral("DISPLAY"), u':' + QString::fromLatin1(m_server.readLine()).trimmed());
    m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_window_manager.setProcessEnvironment(m_env);
    m_window_manager.start(QStringLiteral("openbox"), {});
    return m_window_manager.waitForStarted(5000);
}

std::string XSession::tool(const QString& program, const QStringList& args) const {
    QProcess p;
    p.setProcessEnvironment(m_env);
    p.start(program, args);
    p.waitForFinished(10000);
    return p.readAllStandardOutput().trimmed().toStdString();
}

std::string XSession::find_window(const QString& name_pattern) const {
    const std::string found = tool(QStringLiteral("xdotool"), {"search", "--name", name_pattern});
    return found.substr(0, found.find('\n'));
}

void XSession::key(const QString& keys) const { tool(QStringLiteral("xdotool"), {"key", "--clearmodifiers", keys}); }

void XSession::activate(const std::string& window) const {
    tool(QStringLiteral("xdotool"), {"windowactivate", "--sync", QString::fromStdString(window)});
}

} // namespace dovrel::test
