#pragma once
// The server side of one SMTP session (RFC 5321 with PIPELINING, SIZE and 8BITMIME), without sockets:
// bytes from the client go in, reply bytes come out. The socket wrapper adds the connection and the idle timer.

#include "gateways/smtp/smtp_backend.h"
#include "gateways/smtp/smtp_settings.h"

#include <string>
#include <string_view>

namespace dovrel::smtp {

class SmtpProtocol {
public:
    SmtpProtocol(const SmtpLimits& limits, std::string host_name, SmtpBackend& backend);

    // The 220 line the server sends first.
    std::string greeting() const;
    // Consumes what the client sent (any split of lines, pipelined commands) and returns the replies.
    std::string feed(std::string_view bytes);
    // The 421 line sent before the server drops an idle client.
    std::string timeout_reply() const;
    // The 421 lines sent before the server ends a session at its deadline, or to make room for a new client.
    std::string deadline_reply() const;
    std::string give_way_reply() const;
    // True once the session is over (QUIT): the connection is to be closed after the replies are sent.
    bool finished() const { return m_finished; }

private:
    enum class State { Command, Data };

    void handle_line(std::string_view line, bool too_long, std::string& out);
    void handle_command(std::string_view line, std::string& out);
    void handle_data_line(std::string_view line, bool too_long, std::string& out);
    void finish_data(std::string& out);
    void command_mail(std::string_view argument, std::string& out);
    void command_rcpt(std::string_view argument, std::string& out);
    void command_data(std::string_view argument, std::string& out);
    void reset_transaction();
    std::size_t line_limit() const;

    SmtpLimits m_limits;
    std::string m_host_name;
    SmtpBackend& m_backend;

    State m_state = State::Command;
    std::string m_buffer;            // bytes of an incomplete line
    bool m_discarding = false;       // the current line outgrew the limit; skipping to its end
    bool m_greeted = false;          // HELO or EHLO seen
    bool m_in_transaction = false;   // MAIL accepted
    bool m_finished = false;
    MailTransaction m_transaction;
    int m_transactions = 0;          // mails accepted in this session
    bool m_data_too_big = false;
    bool m_data_line_too_long = false;
};

} // namespace dovrel::smtp
