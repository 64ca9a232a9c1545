#pragma once
// A test peer written in Python (testsupport/peers/): started on loopback, it prints the port it
// bound as its first line and then, for some peers, one record a line. Stopped when destroyed.

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <cstddef>
#include <string>
#include <vector>

namespace dovrel::test {

class PythonPeer {
public:
    // script: the file name in testsupport/peers/.
    PythonPeer(const std::string& script, const QStringList& arguments);
    ~PythonPeer();
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;

    // 0 when the peer did not start.
    int port() const { return m_port; }
    // The lines printed after the port, as far as the event loop has read them.
    const std::vector<QByteArray>& lines() const { return m_lines; }
    // Runs the event loop until at least count lines are there or ms pass.
    bool wait_for_lines(std::size_t count, int ms = 10000);
    // Forgets the lines read so far (after giving pending ones a chance to arrive).
    void clear_lines();

private:
    void read_lines();

    QProcess m_process;
    int m_port = 0;
    std::vector<QByteArray> m_lines;
};

} // namespace dovrel::test
