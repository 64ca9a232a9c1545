#pragma once
// The whole service as a user runs it: a machine-wide `dovrel` process on the modem simulator, with
// a rule file that stores every incoming message in a database through the SQL action and answers
// its sender. Scenario files derive from SystemE2E, send messages in through one door or another and
// end by accounting for all of them: every one arrived once, none twice.

#include "odbc/connection.h"
#include "platform/port_paths.h"
#include "platform/registry.h"
#include "testsupport/failure_report.h"
#include "testsupport/free_port.h"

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
// The port of a second service on the same database (start_second_service).
constexpr int kSecondPort = 6;
inline const std::string kSender = "4712345678";
inline const std::string kSpoolProbeRecipient = "+4719999999";

// wait_until with a 100 ms step between looks (each look queries the database or the simulator).
bool wait_for(const std::function<bool()>& done, int ms);

Pairs sorted(Pairs pairs);

// A SOAP 1.1 envelope around body, in the service's data namespace (prefix "d").
std::string soap_envelope(const std::string& body);

// A free loopback TCP port: bound once and let go.

// Tcl for inside a quoted word: runs clock scan, add and format (which load Tcl's own packages from
// the executable's script library) and gives a fixed time two days on, across a leap day, and the
// local hour now: kClockDays + ", hour " + <two digits>.
inline const std::string kClockScript =
    "[clock format [clock add [clock scan {2024-02-28 12:00} -format {%Y-%m-%d %H:%M} -gmt 1] 2 days] "
    "-format {%Y-%m-%d %H:%M} -gmt 1], hour [clock format [clock seconds] -format %H]";
inline const std::string kClockDays = "2024-03-01 12:00";
// Whether text is what kClockScript gave within the last two minutes.
bool clock_ran(const std::string& text);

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

    // The rules: the actions first (each an action record's list), then store the message and answer
    // its sender with this text; into the first port's rule file, or the one given.
    void write_rules(const std::string& answer, const std::vector<std::string>& first = {});
    void write_rules_into(const std::string& rule_file, const std::string& answer,
                          const std::vector<std::string>& first = {});

    // A second service, on kSecondPort with a simulator of its own (second_sim), whose rules use the
    // same database as the first.
    void start_second_service();
    // What the second service's modem was given to send.
    Pairs second_sent();
    std::string second_log();
    // Ten rows for "ANY" port, inserted at once while both services read the table: each is sent by
    // exactly one of them and marked sent.
    void expect_shared_rows_sent_once();

    // Before a check that a spool scan took nothing more: a file dropped into a spool folder (as the
    // send utility drops one) is taken by the port's next scan, which reads the table first, and goes
    // out behind whatever that scan queued. What it goes out as: (kSpoolProbeRecipient, text).
    std::pair<std::string, std::string> drop_spool_file(const std::string& folder, const std::string& text);

    void sql(const std::string& text);
    // Rows of a query (each row's columns joined by "|"); the service may hold the file's lock for
    // a moment, so a busy database is asked again.
    std::vector<std::string> rows(const std::string& query);
    Pairs stored();

    std::vector<std::string> control(const std::string& command);
    // Whether a line of the simulator's dump (its state: a held step, a waiting PDU) begins so.
    bool dump_has(const std::string& prefix);
    // What the modem was given to send: (recipient, text) of each PDU.
    Pairs sent();
    // The same of the simulator behind that control socket.
    Pairs sent_through(const QString& control);
    // Stores a PDU in the simulator's SIM and announces it with +CMTI.
    void deliver(const std::string& pdu);

    std::string log();
    bool log_has(const std::string& needle, int ms = 30000);

    // The modem's next poll (its listing of the SIM), called at once by announcing a message, was
    // seen at the simulator: what the service had to read or send before it was taken up by then.
    bool modem_polled_again();
    // Every message sent in is accounted for: once the modem has been polled again the table and the
    // modem's record hold exactly what was expected, nothing lost and nothing twice.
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
    QProcess second_service;
    QString second_control_path;
    std::unique_ptr<odbc::Connection> m_db;
    int m_spool_files = 0;
    // On failure: what the services and simulators said (declared after them, so it goes first).
    FailureReport report;
};

} // namespace dovrel::test
