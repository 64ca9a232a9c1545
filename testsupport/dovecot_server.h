#pragma once
// A throwaway Dovecot POP3 server on 127.0.0.1 for the reception tests: its own configuration,
// a passwd-file user and a maildir in the scratch folder, run in the foreground by the test itself.

#include <QProcess>
#include <QSslCertificate>

#include <string>
#include <vector>

namespace dovrel::test {

class DovecotServer {
public:
    // tls: also serve STLS on the plain port and POP3S on a second port, with a fresh self-signed
    // certificate for 127.0.0.1.
    explicit DovecotServer(const std::string& name, bool tls = false);
    ~DovecotServer();

    // Empty when the server runs; else why it could not start.
    const std::string& failure() const { return m_failure; }
    std::string port() const { return std::to_string(m_port); }
    std::string pop3s_port() const { return std::to_string(m_pop3s_port); }
    QSslCertificate certificate() const { return m_certificate; }
    static const char* user() { return "sms"; }
    static const char* password() { return "s3cret pass"; }

    // Stops the server, and starts it again on the same ports with the same mailbox (a server that goes
    // away and comes back).
    void stop();
    void restart();

    // Drops a mail into the maildir's "new" folder.
    void add_mail(const std::string& name, const std::string& text);
    // The mails in the mailbox (new and cur).
    int mail_count() const;
    // The server's own log: a session's end says how many mails and bytes it retrieved ("retr=1/117").
    std::string log() const;
    // The texts of the mails in the mailbox (new and cur), in no particular order.
    std::vector<std::string> mails() const;

private:
    void start();
    void own(const std::string& path) const;

    std::string m_dir;
    std::string m_maildir;
    int m_port = 0;
    int m_pop3s_port = 0;
    bool m_tls;
    unsigned m_uid = 0;
    unsigned m_gid = 0;
    QProcess m_process;
    QSslCertificate m_certificate;
    std::string m_failure;
};

} // namespace dovrel::test
