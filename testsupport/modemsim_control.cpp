/*
 * Sends one newline-terminated command over a local socket and collects the reply lines until a
 * line reading OK.
 */
#include "testsupport/modemsim_control.h"

#include <QLocalSocket>
#include <gtest/gtest.h>

namespace dovrel::test {

std::vector<std::string> modemsim_control(const std::string& socket_path, const std::string& command) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socket_path));
    EXPECT_TRUE(socket.waitForConnected(5000)) << socket.errorString().toStdString();
    socket.write(QByteArray::fromStdString(command) + "\n");
    std::vector<std::string> lines;
    // Reads while data keeps coming within 5 s or a whole line is buffered. Lines starting with
    // ERROR fail the test but are still returned; if no OK arrives, a failure is added and the
    // lines so far are returned.
    while (socket.waitForReadyRead(5000) || socket.canReadLine()) {
        while (socket.canReadLine()) {
            std::string line = socket.readLine().trimmed().toStdString();
            if (line == "OK") return lines;
            EXPECT_NE(line.rfind("ERROR", 0), 0u) << command << ": " << line;
            lines.push_back(line);
        }
    }
    ADD_FAILURE() << "no answer to " << command;
    return lines;
}

} // namespace dovrel::test
