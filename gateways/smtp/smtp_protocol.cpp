/*
 * Runs the server side of one SMTP session as a state machine over text. feed cuts the incoming
 * bytes into lines, and handle_line passes them to the command handlers in Command state or to
 * handle_data_line in Data state; every reply is appended to the string that feed returns. MAIL,
 * RCPT and DATA build up m_transaction, the end-of-data line hands it to the backend, and
 * reset_transaction clears it for the next mail. The backend's room is checked at each RCPT and
 * again before delivery.
 */
#include "gateways/smtp/smtp_protocol.h"

#include "gateways/smtp/smtp_address.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

namespace dovrel::smtp {

namespace {

constexpr std::string_view crlf = "\r\n";
constexpr std::string_view no_room_reply =
    "452 Insufficient system storage: too many messages waiting to be sent, try again later";

void reply(std::string& out, std::string_view line) {
    out += line;
    out += crlf;
}

std::string upper(std::string_view text) {
    std::string result(text);
    // The lambda takes unsigned char because std::toupper is undefined for negative char values,
    // which bytes above 127 would give.
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return result;
}

// The path after a case-insensitive "FROM:" or "TO:"; an error when the keyword or the path is broken.
Result<PathArgument> command_path(std::string_view argument, std::string_view keyword) {
    // The size test keeps the compare inside a shorter argument; only the keyword part is
    // uppercased, so "from:<a@b>" matches "FROM:".
    if (argument.size() < keyword.size() || upper(argument.substr(0, keyword.size())) != keyword) {
        return make_error("missing " + std::string(keyword));
    }
    return parse_path_argument(argument.substr(keyword.size()));
}

// The value of a SIZE=<number> parameter; a number too large to hold counts as too large to take.
Result<std::size_t> size_parameter(std::string_view value) {
    std::size_t size = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), size);
    if (error == std::errc::result_out_of_range) {
        // An overlong number becomes the largest size_t, so MAIL refuses it with 552 as too big
        // rather than with 501 as broken.
        return std::numeric_limits<std::size_t>::max();
    }
    // Also refuses trailing characters and the empty value of a bare SIZE: "10k" is not a number.
    if (error != std::errc() || end != value.data() + value.size()) {
        return make_error("not a number");
    }
    return size;
}

} // namespace

SmtpProtocol::SmtpProtocol(const SmtpLimits& limits, std::string host_name, SmtpBackend& backend)
    : m_limits(limits), m_host_name(std::move(host_name)), m_backend(backend) {}

std::string SmtpProtocol::greeting() const {
    return "220 " + m_host_name + " ESMTP service ready\r\n";
}

std::string SmtpProtocol::timeout_reply() const {
    return "421 " + m_host_name + " Idle timeout, closing transmission channel\r\n";
}

std::string SmtpProtocol::deadline_reply() const {
    return "421 " + m_host_name + " Session time limit reached, closing transmission channel\r\n";
}

std::string SmtpProtocol::give_way_reply() const {
    return "421 " + m_host_name + " Too many connections, closing transmission channel\r\n";
}

std::size_t SmtpProtocol::line_limit() const {
    return m_state == State::Data ? m_limits.max_text_line : m_limits.max_command_line;
}

std::string SmtpProtocol::feed(std::string_view bytes) {
    std::string out;
    // Stops once the session is finished, so pipelined bytes after QUIT or a session limit are
    // dropped unanswered.
    while (!bytes.empty() && !m_finished) {
        size_t newline = bytes.find('\n');
        // Without a newline, the whole rest is a partial line kept in m_buffer for the next call.
        std::string_view chunk = bytes.substr(0, newline == std::string_view::npos ? bytes.size() : newline);
        bytes.remove_prefix(newline == std::string_view::npos ? bytes.size() : newline + 1);
        if (!m_discarding) {
            m_buffer.append(chunk);
        }
        // The limit counts the line with its CRLF; the buffer holds at most the line and its CR.
        if (m_buffer.size() >= line_limit()) {
            // With a limit of 10, a buffer of 10 bytes means at least 11 with the LF. The rest up
            // to the newline is skipped, and the line is then reported as too long.
            m_discarding = true;
            m_buffer.clear();
        }
        if (newline == std::string_view::npos) {
            break;
        }
        // Cleared after the move because a moved-from string is only valid, not guaranteed empty.
        std::string line = std::move(m_buffer);
        m_buffer.clear();
        // A bare LF also ends a line; only a CR right before it is dropped.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        bool too_long = m_discarding;
        m_discarding = false;
        handle_line(line, too_long, out);
    }
    return out;
}

void SmtpProtocol::handle_line(std::string_view line, bool too_long, std::string& out) {
    if (m_state == State::Data) {
        handle_data_line(line, too_long, out);
    } else if (too_long) {
        reply(out, "500 Line too long");
    } else {
        handle_command(line, out);
    }
}

void SmtpProtocol::handle_command(std::string_view line, std::string& out) {
    size_t space = line.find(' ');
    // A line without a space is all verb; substr with npos takes the whole line.
    std::string verb = upper(line.substr(0, space));
    std::string_view argument = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);

    if (verb == "HELO" || verb == "EHLO") {
        if (argument.find_first_not_of(' ') == std::string_view::npos) {
            reply(out, "501 Syntax: " + verb + " hostname");
            return;
        }
        // A new greeting abandons any mail in progress, as RSET does.
        reset_transaction();
        m_greeted = true;
        if (verb == "HELO") {
            reply(out, "250 " + m_host_name);
        } else {
            // Every EHLO line but the last uses "250-", which tells the client that more lines
            // follow.
            reply(out, "250-" + m_host_name);
            reply(out, "250-PIPELINING");
            reply(out, "250-SIZE " + std::to_string(m_limits.max_message_bytes));
            reply(out, "250 8BITMIME");
        }
    } else if (verb == "MAIL") {
        command_mail(argument, out);
    } else if (verb == "RCPT") {
        command_rcpt(argument, out);
    } else if (verb == "DATA") {
        command_data(argument, out);
    } else if (verb == "RSET") {
        reset_transaction();
        reply(out, "250 OK");
    } else if (verb == "NOOP") {
        reply(out, "250 OK");
    } else if (verb == "VRFY") {
        reply(out, "252 Cannot VRFY user, but will accept message and attempt delivery");
    } else if (verb == "QUIT") {
        reply(out, "221 " + m_host_name + " Service closing transmission channel");
        m_finished = true;
    } else {
        reply(out, "500 Command not recognized");
    }
}

void SmtpProtocol::command_mail(std::string_view argument, std::string& out) {
    if (!m_greeted) {
        reply(out, "503 Send HELO or EHLO first");
        return;
    }
    if (m_in_transaction) {
        reply(out, "503 Nested MAIL command");
        return;
    }
    // m_transactions counts only mails answered with 250, so refused mails do not use up the
    // session's allowance.
    if (m_transactions >= m_limits.max_transactions) {
        // One session may not queue without bound: the client is let go and may come back.
        reply(out, "421 " + m_host_name + " Too many mails in one session, closing transmission channel");
        m_finished = true;
        return;
    }
    auto path = command_path(argument, "FROM:");
    if (!path) {
        reply(out, "501 Syntax: MAIL FROM:<address>");
        return;
    }
    for (const std::string& parameter : path->parameters) {
        const size_t equals = parameter.find('=');
        const std::string key = upper(std::string_view(parameter).substr(0, equals));
        if (key == "SIZE") {
            // A bare SIZE passes an empty value, which size_parameter refuses.
            auto size = size_parameter(equals == std::string::npos ? std::string_view() : std::string_view(parameter).substr(equals + 1));
            if (!size) {
                reply(out, "501 Syntax: SIZE=<number>");
                return;
            }
            if (*size > m_limits.max_message_bytes) {
                reply(out, "552 Message size exceeds fixed maximum message size");
                return;
            }
        } else if (key != "BODY") {
            reply(out, "555 MAIL FROM parameters not recognized or not implemented");
            return;
        }
    }
    m_in_transaction = true;
    m_transaction.reverse_path = path->address;
    reply(out, "250 OK");
}

void SmtpProtocol::command_rcpt(std::string_view argument, std::string& out) {
    if (!m_in_transaction) {
        reply(out, "503 Need MAIL before RCPT");
        return;
    }
    auto path = command_path(argument, "TO:");
    if (!path) {
        reply(out, "501 Syntax: RCPT TO:<address>");
        return;
    }
    if (!path->parameters.empty()) {
        reply(out, "555 RCPT TO parameters not recognized or not implemented");
        return;
    }
    if (m_transaction.recipients.size() >= m_limits.max_recipients) {
        reply(out, "452 Too many recipients");
        return;
    }
    // Each accepted recipient takes at least one SMS part, so a new one needs room beyond those
    // already accepted: with a room of 3 and 3 recipients, the fourth is refused with 452.
    if (m_backend.room() <= m_transaction.recipients.size()) {
        reply(out, no_room_reply);
        return;
    }
    // The backend's returned form of the address is stored, and that is what deliver later sees.
    auto accepted = m_backend.check_recipient(path->address);
    if (!accepted) {
        reply(out, "553 Requested action not taken: mailbox name not allowed");
        return;
    }
    m_transaction.recipients.push_back(std::move(*accepted));
    reply(out, "250 OK");
}

void SmtpProtocol::command_data(std::string_view argument, std::string& out) {
    if (!argument.empty()) {
        reply(out, "501 Syntax: DATA");
    } else if (!m_in_transaction) {
        reply(out, "503 Need MAIL command");
    } else if (m_transaction.recipients.empty()) {
        reply(out, "554 No valid recipients");
    } else {
        m_state = State::Data;
        reply(out, "354 Start mail input; end with <CRLF>.<CRLF>");
    }
}

void SmtpProtocol::handle_data_line(std::string_view line, bool too_long, std::string& out) {
    // The end marker counts only as a whole line; an overlong line is never taken for it.
    if (!too_long && line == ".") {
        finish_data(out);
        return;
    }
    if (too_long) {
        // The kept data is dropped at once to free memory, and the flag makes every later line be
        // read and thrown away until the end marker.
        m_data_line_too_long = true;
        m_transaction.data = std::string();
    }
    if (m_data_too_big || m_data_line_too_long) {
        return;  // the transaction is lost; read on to its end without keeping anything
    }
    // Undoes dot-stuffing: "..x" was sent for ".x".
    if (!line.empty() && line.front() == '.') {
        line.remove_prefix(1);
    }
    // Counts the CRLF about to be appended, so stored data never exceeds max_message_bytes.
    if (m_transaction.data.size() + line.size() + crlf.size() > m_limits.max_message_bytes) {
        m_data_too_big = true;
        m_transaction.data = std::string();
        return;
    }
    m_transaction.data += line;
    m_transaction.data += crlf;
}

void SmtpProtocol::finish_data(std::string& out) {
    m_state = State::Command;
    if (m_data_too_big) {
        reply(out, "552 Message size exceeds fixed maximum message size");
    } else if (m_data_line_too_long) {
        reply(out, "500 Line too long");
    } else if (m_backend.room() < m_transaction.recipients.size()) {
        reply(out, no_room_reply);
    } else if (auto delivered = m_backend.deliver(m_transaction); !delivered) {
        reply(out, "554 Transaction failed: " + delivered.error());
    } else if (*delivered == Delivery::NoRoom) {
        reply(out, no_room_reply);
    } else {
        ++m_transactions;
        reply(out, "250 Message accepted for delivery");
    }
    // Every outcome ends the transaction; the client must send MAIL again.
    reset_transaction();
}

// m_greeted and m_transactions are left as they are, so a reset keeps the greeting and the
// session's mail count.
void SmtpProtocol::reset_transaction() {
    m_in_transaction = false;
    m_transaction = MailTransaction{};
    m_data_too_big = false;
    m_data_line_too_long = false;
}

} // namespace dovrel::smtp
