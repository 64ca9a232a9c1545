#pragma once
// The whole service as a user runs it: a machine-wide `dovrel` process on the modem simulator, with
// a rule file that stores every incoming message in a database through the SQL action and answers
// its sender. Scenario files derive from SystemE2E, send messages in through one door or another and
// end by accounting for all of them: every one arrived once, none twice.

#include "odbc/connection.h"
#include "platform/port_paths.h"
#include "platform/registry.h"

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dovrel::test {

using Pairs = std::vector<std::pair<std::string, std::string>>;  // (number, text)

constexpr int kPort = 5;
inline const std::string kSender = "4712345678";

// wait_until with a 100 ms step between looks (each look queries the database or the simulator).
bool wait_for(const std::function<bool()>& done, int ms);

Pairs sorted(Pairs pairs);

// A SOAP 1.1 envelope around body, in the service's data namespace (prefix "d").
std::string soap_envelope(const std::string& body);

// A free loopback TCP port: bound once and let go.
int free_tcp_port();

class SystemE2E : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts a simulator; its device path, or "" when it did not start.
    static std::string start_simulator(QProcess& process, const QString& control);

    // Further settings pages of the port, written before the service starts.
    virtual void configure(const std::string& /*key*/) {}
    // The database of the rule file and of the spool table, as the test connects to it and as the
    // rule file names it. SQLite in a file of the test's folder unless a scenario says otherwise.
    virtual std::string test_connection_string();
    virtual std::string rule_file_database();

    void start_service();
    void stop_service();
    void signal_service(int signal);

    // Writes the port's "E-mail to SMS" page (SMTP server on a free loopback port); the port, or 0
    // with a test failure.
    int enable_smtp_server(const std::string& key);

    // Sends one mail with a real mail client (Python's smtplib) to the service's SMTP server; asked
    // again while the server is still starting. False when it never took the mail.
    bool send_mail(int smtp_port, const std::string& to, const std::string& text);

    // The port the web server bound, from the name of its error log ("log<port>_error").
    int web_port();

    // The rules: store the message, then answer its sender with this text.
    void write_rules(const std::string& answer);

    void sql(const std::string& text);
    // Rows of a query (each row's columns joined by "|"); the service may hold the file's lock for
    // a moment, so a busy database is asked again.
    std::vector<std::string> rows(const std::string& query);
    Pairs stored();

    std::vector<std::string> control(const std::string& command);
    // What the modem was given to send: (recipient, text) of each PDU.
    Pairs sent();
    // Stores a PDU in the simulator's SIM and announces it with +CMTI.
    void deliver(const std::string& pdu);

    std::string log();
    bool log_has(const std::string& needle, int ms = 30000);

    // Every message sent in is accounted for: after a moment of quiet the table and the modem's
    // record hold exactly what was expected, nothing lost and nothing twice.
    void account_for(const Pairs& in, const Pairs& out);

    std::string dir;
    std::string db_path;
    QString control_path;
    std::string device;
    platform::Registry registry;
    platform::PortPaths paths;
    QProcess sim;
    QProcess second_sim;
    QProcess service;
    std::unique_ptr<odbc::Connection> m_db;
};

} // namespace dovrel::test
