/*
 * Runs capture_server.py through a PythonPeer, passing "tls" as its only argument when asked. It
 * reads back each line the script printed as one JSON object describing one request.
 */
#include "testsupport/capture_server.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace dovrel::test {

CaptureServer::CaptureServer(bool tls)
    : m_peer("capture_server.py", tls ? QStringList{QStringLiteral("tls")} : QStringList{}) {}

QString CaptureServer::address(const char* mode) const {
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(port()).arg(QLatin1String(mode));
}

std::vector<QJsonObject> CaptureServer::requests() const {
    std::vector<QJsonObject> out;
    // A line that is not a JSON object yields an empty object, not an error.
    for (const QByteArray& line : m_peer.lines())
        out.push_back(QJsonDocument::fromJson(line).object());
    return out;
}

FormFields CaptureServer::fields(const QJsonObject& request) {
    FormFields out;
    // "fields" holds two-element [name, value] arrays, kept in order so that repeated names stay
    // separate; a request without "fields" gives an empty list.
    for (const auto& pair : request.value(QStringLiteral("fields")).toArray())
        out.emplace_back(pair.toArray()[0].toString().toStdString(), pair.toArray()[1].toString().toStdString());
    return out;
}

} // namespace dovrel::test
