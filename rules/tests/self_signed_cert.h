#pragma once
// A throwaway self-signed certificate for 127.0.0.1 (openssl), for peers whose certificate the
// program must refuse.

#include <QProcess>
#include <QString>

namespace dovrel::rules::test {

struct CertFiles {
    QString cert;
    QString key;
};

// Writes cert.pem and key.pem into dir; empty paths when openssl failed.
inline CertFiles make_self_signed(const QString& dir) {
    CertFiles files{dir + "/cert.pem", dir + "/key.pem"};
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", files.key, "-out",
                              files.cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                              "subjectAltName=IP:127.0.0.1"});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) return {};
    return files;
}

} // namespace dovrel::rules::test
