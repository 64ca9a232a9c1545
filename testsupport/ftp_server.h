#pragma once
// A real FTP server (pyftpdlib) on loopback that serves one folder to one user.

#include "testsupport/python_peer.h"

#include <string>

namespace dovrel::test {

class FtpServer {
public:
    // tls: the server offers TLS with a certificate nobody trusts.
    FtpServer(const std::string& root, const std::string& user, const std::string& password, bool tls = false);

    // 0 when the server did not start.
    int port() const { return m_peer.port(); }

private:
    PythonPeer m_peer;
};

} // namespace dovrel::test
