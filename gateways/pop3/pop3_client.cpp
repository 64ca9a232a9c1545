/*
 * Speaks POP3 over one QSslSocket with blocking waits. connect_to opens the link (TLS from the
 * first byte, TLS after STLS, or plain) and reads the greeting; every later call goes through
 * command, which writes one CRLF-ended line, waits until it has been sent and reads the status
 * line with expect_ok. read_line cuts lines out of m_buffer, which keeps the bytes read past the
 * current line, and read_multiline gathers a dot-terminated answer from it for list, uidl and
 * retr. Any read failure or overlong line calls abort, which drops the socket and the buffer, so
 * connected() turns false and later commands fail with "not connected".
 */
#include "gateways/pop3/pop3_client.h"

#include "runtime/tcl_values.h"

#include <QSslConfiguration>
#include <QSslSocket>

#include <cstdlib>

namespace dovrel::pop3 {

namespace {

// Answers of LIST and UIDL: far more than any mailbox listing needs.
constexpr std::size_t max_listing_bytes = 16 * 1024 * 1024;

std::string socket_error(const QSslSocket& socket) { return socket.errorString().toStdString(); }

// "n rest" with n a positive message number.
bool leading_number(const std::string& line, int* number, std::string* rest) {
    // strtol skips leading blanks and stops at the first non-digit. The number must then be
    // followed by a blank or the end, so "3 1200" gives 3 and "1200", and "3" gives 3 with an
    // empty rest, while "0 5", "3x" and "abc" are refused.
    char* end = nullptr;
    long value = std::strtol(line.c_str(), &end, 10);
    if (end == line.c_str() || value <= 0 || value > 1000000000 || (*end != ' ' && *end != '\0')) {
        return false;
    }
    *number = static_cast<int>(value);
    *rest = *end == ' ' ? std::string(end + 1) : std::string();
    return true;
}

} // namespace

Pop3Client::Pop3Client(Pop3ClientOptions options) : m_options(std::move(options)) {}

// Drops the link without QUIT, so the server does not commit the deletions of a session that never
// finished.
Pop3Client::~Pop3Client() { abort(); }

bool Pop3Client::connected() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

Status Pop3Client::connect_to(const std::string& host, const std::string& port, TlsMode tls) {
    // A previous connection is dropped first, so no bytes of an older session stay in m_buffer and
    // get read as this session's answers.
    abort();
    auto number = tcl::get_int(port);
    // The port is checked before any socket exists: "110" passes, while "0", "70000" and "pop" are
    // refused.
    if (!number || *number <= 0 || *number > 65535) {
        return make_error("\"" + port + "\" is no TCP port number");
    }
    m_socket = std::make_unique<QSslSocket>();
    // Starts from the system's default trust store and adds extra_ca_certificates only when some
    // are given.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (!m_options.extra_ca_certificates.isEmpty()) {
        config.addCaCertificates(m_options.extra_ca_certificates);
    }
    m_socket->setSslConfiguration(config);
    // The certificate is checked against the host name as typed, also when TLS starts only after
    // STLS.
    m_socket->setPeerVerifyName(QString::fromStdString(host));
    // The same millisecond timeout bounds each wait on its own, not the session as a whole.
    const int timeout = static_cast<int>(m_options.timeout.count());
    const auto qhost = QString::fromStdString(host);
    const auto qport = static_cast<quint16>(*number);
    // With implicit TLS the handshake ends before the greeting is read, so the greeting itself
    // already comes encrypted.
    if (tls == TlsMode::implicit) {
        m_socket->connectToHostEncrypted(qhost, qport);
        if (!m_socket->waitForEncrypted(timeout)) {
            auto error = socket_error(*m_socket);
            abort();
            return make_error(error);
        }
    } else {
        m_socket->connectToHost(qhost, qport);
        if (!m_socket->waitForConnected(timeout)) {
            auto error = socket_error(*m_socket);
            abort();
            return make_error(error);
        }
    }
    std::string greeting;
    // The greeting must start with +OK, or the connection is dropped. Its text is read but not
    // used further.
    if (auto status = expect_ok(&greeting); !status) {
        abort();
        return make_error("greeting: " + status.error());
    }
    // STLS must be answered with +OK before the handshake starts. A server without STLS gives an
    // error here, and the connection is dropped instead of going on in plain text.
    if (tls == TlsMode::starttls) {
        if (auto status = command("STLS"); !status) {
            abort();
            return make_error("STLS: " + status.error());
        }
        m_socket->startClientEncryption();
        if (!m_socket->waitForEncrypted(timeout)) {
            auto error = socket_error(*m_socket);
            abort();
            return make_error(error);
        }
    }
    return ok_status();
}

Status Pop3Client::login(const std::string& user, const std::string& password) {
    // A line break would end the command early and send the rest to the server as a separate line,
    // so such values are refused before anything is sent.
    if (user.find_first_of("\r\n") != std::string::npos || password.find_first_of("\r\n") != std::string::npos) {
        return make_error("user name or password holds a line break");
    }
    std::string reply;
    // PASS follows only when USER was accepted. A -ERR answer to either becomes the returned
    // error.
    if (auto status = command("USER " + QByteArray::fromStdString(user), &reply); !status) {
        return status;
    }
    return command("PASS " + QByteArray::fromStdString(password), &reply);
}

// Sends one command and, only on +OK, reads the lines that follow up to the final dot. truncated
// tells whether max_bytes was passed.
Result<std::vector<std::string>> Pop3Client::multiline_command(const QByteArray& line, std::size_t max_bytes,
                                                               bool* truncated) {
    if (auto status = command(line); !status) {
        return make_error(status.error());
    }
    return read_multiline(max_bytes, truncated);
}

Result<std::vector<ListEntry>> Pop3Client::list() {
    bool truncated = false;
    // truncated is not looked at here: a listing beyond max_listing_bytes keeps only the lines
    // read before the limit.
    auto lines = multiline_command("LIST", max_listing_bytes, &truncated);
    if (!lines) {
        return make_error(lines.error());
    }
    std::vector<ListEntry> entries;
    for (const auto& line : *lines) {
        ListEntry entry;
        std::string rest;
        // Lines without a valid leading number are skipped. A size that is not a number gives 0,
        // because strtoll returns 0 when it finds no digits.
        if (leading_number(line, &entry.number, &rest)) {
            entry.size = std::strtoll(rest.c_str(), nullptr, 10);
            entries.push_back(entry);
        }
    }
    return entries;
}

Result<std::map<int, std::string>> Pop3Client::uidl() {
    bool truncated = false;
    auto lines = multiline_command("UIDL", max_listing_bytes, &truncated);
    if (!lines) {
        return make_error(lines.error());
    }
    std::map<int, std::string> ids;
    for (const auto& line : *lines) {
        int number = 0;
        std::string id;
        // A line with a number but no id is skipped. When a number appears twice, the later id
        // wins.
        if (leading_number(line, &number, &id) && !id.empty()) {
            ids[number] = id;
        }
    }
    return ids;
}

Result<std::string> Pop3Client::retr(int number, std::size_t max_bytes) {
    bool truncated = false;
    auto lines = multiline_command("RETR " + QByteArray::number(number), max_bytes, &truncated);
    if (!lines) {
        return make_error(lines.error());
    }
    // read_multiline has already read the whole answer up to its dot, so the next command starts
    // on a clean line even though this mail is refused.
    if (truncated) {
        return make_error("message " + std::to_string(number) + " is larger than " + std::to_string(max_bytes) + " bytes");
    }
    std::string mail;
    // Each line gets back the LF that read_line stripped together with any CR. For example, the
    // lines "a" and "b" give "a\nb\n".
    for (const auto& line : *lines) {
        mail += line;
        mail += '\n';
    }
    return mail;
}

Status Pop3Client::dele(int number) { return command("DELE " + QByteArray::number(number)); }

Status Pop3Client::quit() {
    auto status = command("QUIT");
    // The connection is dropped whatever the server answered, so even a failed QUIT leaves the
    // client disconnected.
    abort();
    return status;
}

void Pop3Client::abort() {
    if (m_socket) {
        m_socket->abort();
        m_socket.reset();
    }
    // The buffer is cleared even when there was no socket, so no half line survives into the next
    // connection.
    m_buffer.clear();
}

Status Pop3Client::command(const QByteArray& line, std::string* reply) {
    if (!connected()) {
        return make_error("not connected");
    }
    m_socket->write(line + "\r\n");
    const int timeout = static_cast<int>(m_options.timeout.count());
    // Written bytes can still sit in the socket's buffer; the loop waits until all of them are out
    // before it reads the answer.
    while (m_socket->bytesToWrite() > 0) {
        if (!m_socket->waitForBytesWritten(timeout)) {
            return make_error(socket_error(*m_socket));
        }
    }
    return expect_ok(reply);
}

Status Pop3Client::expect_ok(std::string* reply) {
    auto line = read_line();
    if (!line) {
        return make_error(line.error());
    }
    // Only a line that starts with +OK counts as success. A line such as "-ERR no such message"
    // becomes the error text exactly as the server sent it.
    if (line->rfind("+OK", 0) != 0) {
        return make_error(*line);
    }
    if (reply != nullptr) {
        *reply = *line;
    }
    return ok_status();
}

Result<std::string> Pop3Client::read_line() {
    const int timeout = static_cast<int>(m_options.timeout.count());
    for (;;) {
        // A line is complete at its LF. The bytes after it stay in m_buffer for the next call.
        const auto end = m_buffer.indexOf('\n');
        if (end >= 0) {
            std::string line = m_buffer.left(end).toStdString();
            m_buffer.remove(0, end + 1);
            // Both CRLF and a bare LF end a line.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        // The limit applies to the bytes gathered while no LF has arrived yet. Reaching it drops
        // the connection, because the rest of that answer could no longer be told apart from the
        // next one.
        if (static_cast<std::size_t>(m_buffer.size()) > m_options.max_line) {
            abort();
            return make_error("answer line longer than " + std::to_string(m_options.max_line) + " bytes");
        }
        // It waits only when nothing is readable yet. A timeout or a closed socket ends the
        // session, and the socket's error text is kept before abort destroys the socket.
        if (!m_socket || (m_socket->bytesAvailable() == 0 && !m_socket->waitForReadyRead(timeout))) {
            std::string error = m_socket ? socket_error(*m_socket) : "not connected";
            abort();
            return make_error(error);
        }
        m_buffer += m_socket->readAll();
    }
}

Result<std::vector<std::string>> Pop3Client::read_multiline(std::size_t max_bytes, bool* truncated) {
    std::vector<std::string> lines;
    std::size_t bytes = 0;
    *truncated = false;
    for (;;) {
        auto line = read_line();
        if (!line) {
            return make_error(line.error());
        }
        // A lone dot ends the answer. A line "..x" is dot-stuffed and becomes ".x".
        if (*line == ".") {
            return lines;
        }
        if (!line->empty() && line->front() == '.') {
            line->erase(0, 1);
        }
        // Each line counts with the LF that retr adds back. With max_bytes 10, "abcd" (5) is kept,
        // while "efghi" (6, total 11) sets truncated.
        bytes += line->size() + 1;
        if (bytes > max_bytes) {
            *truncated = true;
        }
        // After truncation the loop keeps reading up to the dot but stores nothing more, so the
        // answer is fully drained from the socket.
        if (!*truncated) {
            lines.push_back(std::move(*line));
        }
    }
}

} // namespace dovrel::pop3
