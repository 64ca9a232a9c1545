/*
 * Starts a Python script from testsupport/peers in the source tree. Its first output line is taken
 * as its port. Later lines are collected into m_lines by read_lines, which runs on each
 * readyReadStandardOutput. wait_for_lines drives the event loop through wait_until until enough
 * lines arrive. The destructor disconnects the signal before killing the process, so read_lines no
 * longer runs during teardown.
 */
#include "testsupport/python_peer.h"

#include "testsupport/scratch_env.h"
#include "testsupport/wait_until.h"

#include <QDeadlineTimer>
#include <QtCore/qtestsupport_core.h>

namespace dovrel::test {

PythonPeer::PythonPeer(const std::string& script, const QStringList& arguments) {
    const QString path = QString::fromStdString(source_dir() + "/testsupport/peers/" + script);
    m_process.start(QStringLiteral("/usr/bin/python3"), QStringList{path} + arguments);
    // If the script has not started within 10 s, m_port stays 0.
    if (!m_process.waitForStarted(10000))
        return;
    // A TLS peer generates its key before it binds, which takes many seconds on a busy machine.
    const QDeadlineTimer deadline(60000);
    // Waits up to 60 s in total for a whole line. The loop stops early if no data arrives before
    // the deadline.
    while (!m_process.canReadLine() && !deadline.hasExpired() &&
           m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
    }
    // toInt gives 0 for an empty or non-numeric line, which port() reports as "not started".
    m_port = m_process.readLine().trimmed().toInt();
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { read_lines(); });
    // Lines already buffered before the connection would raise no new signal, so they are read
    // here.
    read_lines();
}

PythonPeer::~PythonPeer() {
    m_process.disconnect();
    m_process.kill();
    m_process.waitForFinished(5000);
}

void PythonPeer::read_lines() {
    while (m_process.canReadLine())
        m_lines.push_back(m_process.readLine().trimmed());
}

bool PythonPeer::wait_for_lines(std::size_t count, int ms) {
    return dovrel::test::wait_until([&] { return m_lines.size() >= count; }, ms);
}

void PythonPeer::clear_lines() {
    // Processing pending events first lets lines already waiting reach m_lines, so they are
    // cleared too.
    QTest::qWait(0);
    m_lines.clear();
}

} // namespace dovrel::test
