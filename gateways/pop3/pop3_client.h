#pragma once
// A small blocking POP3 client (RFC 1939, STLS of RFC 2595, POP3S) for the POP3 thread, which does its
// mailbox work with blocking calls. Every wait is bounded by a timeout and every answer by a size limit.

#include "gateways/pop3/pop3_settings.h"
#include "runtime/result.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QSslSocket;

namespace dovrel::pop3 {

struct Pop3ClientOptions {
    std::chrono::milliseconds timeout = std::chrono::seconds(60);  // per connect, handshake and answer
    std::size_t max_line = 64 * 1024;                              // one line of an answer
    // Certificates trusted besides the system's (a private mail server's own CA).
    QList<QSslCertificate> extra_ca_certificates;
};

struct ListEntry {
    int number = 0;
    long long size = 0;
};

class Pop3Client {
public:
    explicit Pop3Client(Pop3ClientOptions options = {});
    ~Pop3Client();
    Pop3Client(const Pop3Client&) = delete;
    Pop3Client& operator=(const Pop3Client&) = delete;

    // Connects, reads the greeting and, for starttls, switches to TLS; the server's name is verified.
    Status connect_to(const std::string& host, const std::string& port, TlsMode tls);
    // USER and PASS. The error holds the server's answer, never the password.
    Status login(const std::string& user, const std::string& password);
    // LIST: the lines that hold a message number.
    Result<std::vector<ListEntry>> list();
    // UIDL: message number -> unique id. An error when the server has no UIDL.
    Result<std::map<int, std::string>> uidl();
    // RETR: the mail with dot-stuffing undone, lines ended by "\n". A mail beyond max_bytes is read to
    // its end (the session stays usable) and refused.
    Result<std::string> retr(int number, std::size_t max_bytes);
    Status dele(int number);
    // QUIT: the server commits the deletions only when it answers +OK.
    Status quit();
    // Drops the connection without QUIT: the server then forgets the deletions of this session.
    void abort();
    bool connected() const;

private:
    Status command(const QByteArray& line, std::string* reply = nullptr);
    Result<std::string> read_line();
    // The lines of a multi-line answer up to the final "."; stops collecting after max_bytes.
    Result<std::vector<std::string>> read_multiline(std::size_t max_bytes, bool* truncated);
    Status expect_ok(std::string* reply);
    Result<std::vector<std::string>> multiline_command(const QByteArray& line, std::size_t max_bytes, bool* truncated);

    Pop3ClientOptions m_options;
    std::unique_ptr<QSslSocket> m_socket;
    QByteArray m_buffer;
};

} // namespace dovrel::pop3
