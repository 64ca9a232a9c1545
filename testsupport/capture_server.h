#pragma once
// A stand-in for the SMS gateway's HTTP API on loopback that records every request it gets (see
// testsupport/peers/capture_server.py for the answers that the first path segment picks).

#include "testsupport/python_peer.h"

#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace dovrel::test {

using FormFields = std::vector<std::pair<std::string, std::string>>;

class CaptureServer {
public:
    // tls: HTTPS with a certificate nobody trusts.
    explicit CaptureServer(bool tls = false);

    // 0 when the server did not start.
    int port() const { return m_peer.port(); }
    // "http://127.0.0.1:<port>/<mode>".
    QString address(const char* mode) const;
    // Each request: request_line, path, content_type, raw (the body) and fields (the body decoded
    // by Python's urllib.parse, an independent decoder).
    std::vector<QJsonObject> requests() const;
    bool wait_for_requests(std::size_t count, int ms = 10000) { return m_peer.wait_for_lines(count, ms); }
    // Forgets what earlier tests sent, once their requests have all arrived.
    void clear() { m_peer.clear_lines(); }

    static FormFields fields(const QJsonObject& request);

private:
    PythonPeer m_peer;
};

} // namespace dovrel::test
