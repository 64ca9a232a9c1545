/*
 * Starts the peer script ftp_server.py with the folder, user and password as its arguments, adding
 * "tls" when TLS is wanted; port() passes on the peer's port.
 */
#include "testsupport/ftp_server.h"

namespace dovrel::test {

namespace {

QStringList arguments(const std::string& root, const std::string& user, const std::string& password, bool tls) {
    QStringList out{QString::fromStdString(root), QString::fromStdString(user), QString::fromStdString(password)};
    if (tls)
        out << QStringLiteral("tls");
    return out;
}

} // namespace

FtpServer::FtpServer(const std::string& root, const std::string& user, const std::string& password, bool tls)
    : m_peer("ftp_server.py", arguments(root, user, password, tls)) {}

} // namespace dovrel::test
