/*
 * The fixture behind every system scenario: each test gets a scratch folder, a modem simulator
 * driven through a control file, a SQLite database holding the message, spool and settings tables,
 * and a service process for port kPort configured through the registry. SetUp builds these in a
 * fixed order: the simulator first so its device can go into the registry, then the database and
 * rule file, then the removal of leftover state, and only then the service, waiting until its log
 * names the modem. The helpers read back what the service did (rows in Messages, PDUs the
 * simulator sent, the port's log), each polled through wait_for because the service works in
 * another process. account_for ties these readings into one exact check per scenario.
 */
#include "service/tests/system/system_fixture.h"

#include "gsm/pdu/pdu_decode.h"
#include "rules/action_types.h"
#include "rules/rule_file.h"
#include "testsupport/modemsim_control.h"
#include "testsupport/odbc_config.h"
#include "testsupport/port_device.h"
#include "testsupport/scratch_env.h"
#include "testsupport/wait_until.h"

#include <QDateTime>
#include <QDeadlineTimer>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace dovrel::test {

using namespace dovrel::platform;
namespace fs = std::filesystem;

// Every check that depends on the service or simulator goes through here, so none of them relies
// on a single reading.
bool wait_for(const std::function<bool()>& done, int ms) { return wait_until(done, ms, 100); }

// Takes a copy and sorts it, so comparisons ignore the order in which messages were stored or
// sent.
Pairs sorted(Pairs pairs) {
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// Accepts the current hour or the hour of two minutes ago, so a rule that ran just before the hour
// turned still matches. For example, a rule run at 09:59:50 and checked at 10:00:05 says hour 09,
// which now minus 120 s (09:58:05) gives.
bool clock_ran(const std::string& text) {
    const QDateTime now = QDateTime::currentDateTime();
    for (const QDateTime& then : {now, now.addSecs(-120)}) {
        if (text == kClockDays + ", hour " + then.toString("HH").toStdString()) return true;
    }
    return false;
}

// The d prefix is bound to the service's namespace; the request bodies the tests pass use that
// prefix.
std::string soap_envelope(const std::string& body) {
    return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:d=\"http://dovrel.localhost/dovrel/soap\"><soap:Body>" +
           body + "</soap:Body></soap:Envelope>";
}

namespace {

// Each scenario starts as a fresh installation: its SOAP identifiers from 1, and nothing sent that an
// earlier scenario left waiting. A stop may end a process between the modem's acceptance and the
// confirmation that ends the journal record or removes the spool file (the service then sends it again
// at its next start, at least once); the next scenario must not count that send as its own.
void start_as_installed(const PortPaths& port) {
    // The log goes too, so log() and log_has see only this scenario's entries.
    fs::remove(port.log_file);
    fs::remove(port.spool_base + ".soapids");
    fs::remove_all(port.spool_base + ".journal");
    fs::remove_all(port.spool_dir);
}

} // namespace

void SystemE2E::SetUp() {
    install_odbc_config();
    dir = make_scratch_subdir(testing::UnitTest::GetInstance()->current_test_info()->name());
    control_path = QString::fromStdString(dir + "/modem.ctl");
    // The simulator starts first because its device path is written below as the port's Device.
    device = start_simulator(sim, control_path);
    ASSERT_FALSE(device.empty());

    db_path = dir + "/messages.db";
    auto db = odbc::Connection::connect(odbc::ConnectOptions::from_string(test_connection_string()));
    ASSERT_TRUE(db) << db.error();
    m_db = std::move(*db);
    // Messages receives the rule's INSERT, and OutgoingSMs is the spool table the service scans.
    sql("CREATE TABLE Messages (peer VARCHAR(40), body VARCHAR(400))");
    sql("CREATE TABLE OutgoingSMs (MsgID INTEGER, MsgText VARCHAR(160), MsgTarget VARCHAR(40), MsgStatus INTEGER, "
        "MsgPort VARCHAR(10))");
    sql("CREATE TABLE DovrelSettings (SPOOLCHECKINTERVAL VARCHAR(10), PERIODICSTATEMENT VARCHAR(100), "
        "PERIODICSTATEMENTINTERVAL VARCHAR(10))");
    // One row of settings: a spool check interval of 1 and no periodic statement.
    sql("INSERT INTO DovrelSettings VALUES ('1', '', '0')");

    fs::create_directories(machine_spool_root());
    paths = port_paths(RunAs::machine, kPort);
    start_as_installed(paths);
    // Every test's web server leaves its error log named after its port: start without them.
    for (const auto& entry : fs::directory_iterator(fs::path(paths.log_file).parent_path())) {
        const std::string name = entry.path().filename().string();
        // Removes names of the form "log<port>_error" only. web_port reads the port from such a
        // name, so a file left by an earlier test would give it that test's port.
        if (name.rfind("log", 0) == 0 && name.size() > 6 && name.substr(name.size() - 6) == "_error") fs::remove(entry);
    }
    write_rules("Got: [%Message%]");
    const std::string key = port_key(kPort);
    ASSERT_TRUE(registry.write(Hive::local_machine, key, "PortSettings", "19200,n,8,1,none").ok());
    ASSERT_TRUE(registry.write(Hive::local_machine, key, "Device", device).ok());
    // The SOAP plugin is given port 0 and bound to loopback; the tests learn the actual port
    // through web_port.
    ASSERT_TRUE(registry.write(Hive::local_machine, key, "Plugin.w50soap", "enable 1 port 0 bind 127.0.0.1").ok());
    // Subclasses add registry values here before the service starts; a failed ASSERT inside ends
    // SetUp through the HasFatalFailure check.
    configure(key);
    if (HasFatalFailure()) return;
    report.watch("service COM" + std::to_string(kPort), &service, paths.log_file);
    report.watch("modem simulator", &sim);

    start_service();
    ASSERT_TRUE(log_has("ModemSim (SIM-1) on " + device)) << log();
}

void SystemE2E::TearDown() {
    stop_service();
    // Only running when start_second_service was called.
    if (second_service.state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(second_service.processId()), SIGTERM);
        if (!second_service.waitForFinished(5000)) second_service.kill();
        second_service.waitForFinished(2000);
    }
    for (QProcess* p : {&sim, &second_sim}) {
        p->kill();
        p->waitForFinished(2000);
    }
    report.print_if_failed();
}

std::string SystemE2E::test_connection_string() { return sqlite_connection_string(db_path); }

std::string SystemE2E::rule_file_database() { return "file:" + db_path; }

void SystemE2E::start_service() {
    ASSERT_TRUE(start_dovrel(service, {"-MODE=NTSVC", "COM" + QString::number(kPort)}));
}

void SystemE2E::stop_service() {
    // SIGTERM first so the service can end on its own; it is killed only if it is still running
    // after 5 s.
    if (service.state() == QProcess::NotRunning) return;
    signal_service(SIGTERM);
    if (!service.waitForFinished(5000)) service.kill();
    service.waitForFinished(2000);
}

std::string SystemE2E::start_simulator(QProcess& process, const QString& control) {
    process.setProgram(QString::fromLocal8Bit(qgetenv("MODEMSIM")));
    process.setArguments({"--control", control});
    process.start();
    // The simulator prints its device path as its first line. An empty string means it did not
    // start, printed nothing, or printed a path outside /dev/.
    if (!process.waitForStarted(10000) || !process.waitForReadyRead(10000)) return {};
    std::string path = QString::fromLocal8Bit(process.readLine()).trimmed().toStdString();
    EXPECT_EQ(path.rfind("/dev/", 0), 0u) << path;
    return path.rfind("/dev/", 0) == 0 ? path : std::string();
}

void SystemE2E::signal_service(int signal) { ::kill(static_cast<pid_t>(service.processId()), signal); }

int SystemE2E::enable_smtp_server(const std::string& key) {
    // Returns 0 when either the port or the registry write fails; callers such as SystemE2EMailIn
    // assert that it is positive.
    const int port = free_loopback_port();
    EXPECT_GT(port, 0);
    const bool written = registry.write(Hive::local_machine, key, "Plugin.x00smtp",
                                        "enable 1 port " + std::to_string(port) + " localonly 1").ok();
    EXPECT_TRUE(written);
    return port > 0 && written ? port : 0;
}

bool SystemE2E::send_mail(int smtp_port, const std::string& to, const std::string& text) {
    const QString script =
        "import smtplib,sys\n"
        "from email.mime.text import MIMEText\n"
        "m = MIMEText(sys.argv[3], 'plain', 'utf-8')\n"
        "m['From'] = 'user@localhost'\n"
        "m['To'] = sys.argv[2]\n"
        "with smtplib.SMTP('127.0.0.1', int(sys.argv[1]), timeout=10) as s:\n"
        "    s.sendmail('user@localhost', [sys.argv[2]], m.as_string())\n";
    // Each attempt runs a fresh python3. wait_for repeats attempts for up to 15 s, which covers an
    // SMTP server that is not listening yet.
    auto once = [&] {
        QProcess python;
        python.start("/usr/bin/python3", {"-c", script, QString::number(smtp_port), QString::fromStdString(to),
                                          QString::fromStdString(text)});
        return python.waitForFinished(15000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
    };
    return wait_for(once, 15000);
}

int SystemE2E::web_port() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::path(paths.log_file).parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        // A name needs more than the 9 characters of "log" and "_error", so something lies between
        // them. That middle is the port: "log43121_error" gives 43121. The result stays 0 while no
        // such file exists, so callers poll until it is positive.
        if (name.rfind("log", 0) == 0 && name.size() > 9 && name.substr(name.size() - 6) == "_error") {
            return std::atoi(name.substr(3, name.size() - 9).c_str());
        }
    }
    return 0;
}

void SystemE2E::write_rules(const std::string& answer, const std::vector<std::string>& first) {
    write_rules_into(paths.rule_file, answer, first);
}

void SystemE2E::write_rules_into(const std::string& rule_file, const std::string& answer,
                                 const std::vector<std::string>& first) {
    // The actions run in this order: those in first, then the store into Messages, then the reply
    // to the sender.
    auto store = rules::default_record("sql");
    ASSERT_TRUE(store);
    store->set("edit:query", rules::lines_to_list("INSERT INTO Messages (peer, body) VALUES ([%Sender%], [%Message%])"));
    auto reply = rules::default_record("rcpt");
    ASSERT_TRUE(reply);
    reply->set("edit:send_to", "[%Sender%]");
    reply->set("edit:msg", rules::lines_to_list(answer));
    std::vector<std::string> actions = first;
    actions.insert(actions.end(), {store->to_list(), reply->to_list()});
    // The rule file names the test database as "file:" followed by its path.
    ASSERT_TRUE(rules::fio_write(rule_file, rule_file_database(), actions));
}

void SystemE2E::start_second_service() {
    second_control_path = QString::fromStdString(dir + "/modem2.ctl");
    const std::string second_device = start_simulator(second_sim, second_control_path);
    ASSERT_FALSE(second_device.empty());
    const PortPaths second = port_paths(RunAs::machine, kSecondPort);
    start_as_installed(second);
    write_rules_into(second.rule_file, "Got: [%Message%]");
    const std::string key = port_key(kSecondPort);
    ASSERT_TRUE(registry.write(Hive::local_machine, key, "PortSettings", "19200,n,8,1,none").ok());
    ASSERT_TRUE(registry.write(Hive::local_machine, key, "Device", second_device).ok());
    report.watch("service COM" + std::to_string(kSecondPort), &second_service, second.log_file);
    ASSERT_TRUE(start_dovrel(second_service, {"-MODE=NTSVC", "COM" + QString::number(kSecondPort)}));
    // "Query succeeded: " is the same marker expect_shared_rows_sent_once waits for on the first
    // service before calling this.
    ASSERT_TRUE(wait_for([&] { return second_log().find("Query succeeded: ") != std::string::npos; }, 30000))
        << second_log();
}

Pairs SystemE2E::second_sent() { return sent_through(second_control_path); }

std::string SystemE2E::second_log() { return read_text_file(port_paths(RunAs::machine, kSecondPort).log_file); }

void SystemE2E::expect_shared_rows_sent_once() {
    ASSERT_TRUE(log_has("Query succeeded: ")) << log();
    start_second_service();
    if (HasFatalFailure()) return;

    Pairs expected;
    std::string values;
    // Ten rows, ids 1 to 10 with targets +4710000011 to +4710000020, all for port 'ANY' and
    // inserted in one statement, so both services can see every row at once.
    for (int id = 1; id <= 10; ++id) {
        const std::string target = "+47100000" + std::to_string(10 + id);
        const std::string text = "shared row " + std::to_string(id);
        expected.emplace_back(target, text);
        values += std::string(id > 1 ? "," : "") + "(" + std::to_string(id) + ", '" + text + "', '" + target +
                  "', 0, 'ANY')";
    }
    sql("INSERT INTO OutgoingSMs (MsgID, MsgText, MsgTarget, MsgStatus, MsgPort) VALUES " + values);

    const auto all_sent = [&] {
        Pairs both = sent();
        for (auto& pair : second_sent()) both.push_back(pair);
        return both;
    };
    // Done once at least ten sends are seen and no row is left unmarked.
    EXPECT_TRUE(wait_for([&] { return all_sent().size() >= expected.size() &&
                                      rows("SELECT MsgID FROM OutgoingSMs WHERE MsgStatus<>1").empty(); },
                         60000))
        << log() << "\n--- second ---\n" << second_log();
    // Both ports scan again, the table first and then their spool folders: the file each finds goes
    // out behind anything its scan took from the table a second time.
    for (const int port : {kPort, kSecondPort}) {
        // One probe per port, written after the table is drained. Each probe goes out after any
        // row that port's next scan takes from the table again.
        expected.push_back(drop_spool_file(port_paths(RunAs::machine, port).spool_dir,
                                           "scanned again on COM" + std::to_string(port)));
    }
    EXPECT_TRUE(wait_for([&] {
        const Pairs both = all_sent();
        // Probes are recognised by their recipient; both ports have scanned again once two of them
        // are sent.
        return std::count_if(both.begin(), both.end(), [](const auto& out) { return out.first == kSpoolProbeRecipient; }) == 2;
    }, 30000)) << log() << "\n--- second ---\n" << second_log();
    // Compares whole sorted lists, so a row sent by both ports shows up as an extra pair.
    EXPECT_EQ(sorted(all_sent()), sorted(expected)) << log() << "\n--- second ---\n" << second_log();
    EXPECT_EQ(rows("SELECT MsgID FROM OutgoingSMs WHERE MsgStatus<>1"), std::vector<std::string>{});
}

std::pair<std::string, std::string> SystemE2E::drop_spool_file(const std::string& folder, const std::string& text) {
    // The file is written under a dot name and then renamed, so a scan never sees it half written.
    // The counter keeps names unique within a test. The content is the recipient line, a "-alert
    // 0" line, and then the text.
    const std::string name = "probe" + std::to_string(++m_spool_files);
    std::ofstream(folder + "." + name) << kSpoolProbeRecipient << "\n-alert 0\n" << text;
    fs::rename(folder + "." + name, folder + name);
    return {kSpoolProbeRecipient, text};
}

void SystemE2E::sql(const std::string& text) {
    auto r = m_db->run(text);
    ASSERT_TRUE(r) << text << ": " << r.error();
}

std::vector<std::string> SystemE2E::rows(const std::string& query) {
    std::vector<std::string> out;
    // Retries the query for up to 5 s while it fails. Columns are joined with '|', and out is
    // filled only by the attempt that succeeds.
    const bool read = wait_for([&] {
        auto r = m_db->run(query);
        if (!r) return false;
        for (const auto& row : r->rows) {
            std::string line;
            for (size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + row[i].text();
            out.push_back(line);
        }
        return true;
    }, 5000);
    if (!read) ADD_FAILURE() << "database stays busy: " << query;
    return out;
}

Pairs SystemE2E::stored() {
    Pairs out;
    for (const auto& line : rows("SELECT peer, body FROM Messages")) {
        // Splits at the first '|', so a body containing '|' stays whole.
        auto bar = line.find('|');
        out.emplace_back(line.substr(0, bar), line.substr(bar + 1));
    }
    return out;
}

std::vector<std::string> SystemE2E::control(const std::string& command) {
    return modemsim_control(control_path.toStdString(), command);
}

bool SystemE2E::dump_has(const std::string& prefix) {
    for (const auto& line : control("dump")) {
        if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

Pairs SystemE2E::sent() { return sent_through(control_path); }

Pairs SystemE2E::sent_through(const QString& control) {
    Pairs out;
    for (const auto& line : modemsim_control(control.toStdString(), "sent")) {
        // The last space-separated word of each "sent" line is the PDU in hex. A line that does
        // not decode fails the test and is left out of the result.
        const std::string hex = line.substr(line.rfind(' ') + 1);
        auto record = gsm::pdu::parse(hex);
        EXPECT_TRUE(record) << line;
        if (record) out.emplace_back(record->peer, record->text);
    }
    return out;
}

void SystemE2E::deliver(const std::string& pdu) {
    // store answers with one line whose last word is the storage index. The +CMTI announces that
    // index, so the service reads the message as it would a newly arrived SMS.
    const auto index = control("store SM " + pdu);
    ASSERT_EQ(index.size(), 1u);
    control("inject +CMTI: \"SM\"," + index[0].substr(index[0].rfind(' ') + 1));
}

std::string SystemE2E::log() { return read_text_file(paths.log_file); }

bool SystemE2E::log_has(const std::string& needle, int ms) {
    return wait_for([&] { return log().find(needle) != std::string::npos; }, ms);
}

bool SystemE2E::modem_polled_again() {
    const auto listings = [&] {
        const auto received = control("dump");
        return std::count_if(received.begin(), received.end(),
                             [](const std::string& line) { return line.rfind("AT+CMGL", 0) == 0; });
    };
    // Counts the AT+CMGL listings before and after the announcement; a new one shows the service
    // polled again after the traffic being checked.
    const auto before = listings();
    // Announced, a message is listed now instead of at the end of the poll interval; the listing
    // follows the sends of that poll as at any other.
    control("inject +CMTI: \"SM\",1");
    return wait_for([&] { return listings() > before; }, 30000);
}

// Waits up to 30 s for at least the expected counts, then for one more poll so a late extra
// message would appear. After that it compares exactly and requires that no message is left in the
// modem's SM storage.
void SystemE2E::account_for(const Pairs& in, const Pairs& out) {
    const bool arrived = wait_for([&] { return stored().size() >= in.size() && sent().size() >= out.size(); }, 30000);
    EXPECT_TRUE(arrived);
    EXPECT_TRUE(modem_polled_again()) << log();
    EXPECT_EQ(sorted(stored()), sorted(in));
    EXPECT_EQ(sorted(sent()), sorted(out));
    EXPECT_EQ(control("messages SM"), std::vector<std::string>{}) << "messages left on the modem";
}

} // namespace dovrel::test
