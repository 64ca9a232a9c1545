// The spools as the service serves them: recipients that name nobody at every door, a spool table
// whose status column takes no claim, and two ports of one table when one of them is killed.

#include "service/tests/system/system_fixture.h"

#include "platform/port_paths.h"
#include "testsupport/scratch_env.h"
#include "web/tests/curl_client.h"

#include <QProcess>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace dovrel::test {
namespace {

using namespace dovrel::platform;
namespace fs = std::filesystem;

class SystemSpoolE2E : public SystemE2E {
protected:
    void configure(const std::string& key) override {
        smtp_port = enable_smtp_server(key);
        ASSERT_GT(smtp_port, 0);
    }

    int count_in_log(const std::string& needle) {
        const std::string text = log();
        int count = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
        return count;
    }

    int rows_with_status(const std::string& status) {
        const auto found = rows("SELECT COUNT(*) FROM OutgoingSMs WHERE MsgStatus=" + status);
        return found.empty() ? -1 : std::stoi(found[0]);
    }

    int smtp_port = 0;
};

// Guards against messages to nobody: a spool row or file whose recipient held no digit (" ", "+",
// "-") reached the modem as a SUBMIT to an empty address and was marked sent. Every door refuses
// it before the modem: table rows get status 2, the file goes to failed/, the log says why.
TEST_F(SystemSpoolE2E, BlankRecipientsAreRefusedAtEveryDoor) {
    const std::string port = "COM" + std::to_string(kPort);
    sql("INSERT INTO OutgoingSMs VALUES (1, 'SP', ' ', 0, '" + port + "'), (2, 'PLUS', '+', 0, '" + port +
        "'), (3, 'DASH', '-', 0, '" + port + "'), (4, 'EMPTY', '', 0, '" + port + "'), (5, 'NULL', NULL, 0, '" +
        port + "'), (6, 'GOOD', '+4722222222', 0, '" + port + "')");
    const std::string file = paths.spool_dir + "blank";
    std::ofstream(paths.spool_dir + ".blank") << " \n\nFILE";
    fs::rename(paths.spool_dir + ".blank", file);

    // The doors that answer their caller refuse at once.
    QProcess send;
    send.start(QString::fromStdString(dovrel_executable()),
               {"-MODE=SEND", "-service", "nt", "-via", QString::fromStdString(port + ":"), " ", "UTILITY"});
    ASSERT_TRUE(send.waitForFinished(10000));
    EXPECT_NE(send.exitCode(), 0) << send.readAllStandardOutput().toStdString();
    EXPECT_FALSE(send_mail(smtp_port, "+@x", "MAIL"));
    int web = 0;
    ASSERT_TRUE(wait_for([&] { return (web = web_port()) > 0; }, 10000));
    const std::string request = dir + "/request.xml";
    std::ofstream(request) << soap_envelope("<d:sendMessageRequest><d:message><d:text>SOAP</d:text><d:isFlash>false"
                                            "</d:isFlash><d:recipient> </d:recipient></d:message></d:sendMessageRequest>");
    auto reply = web::test::curl(web, "/service/DOVREL/op", {"-H", "Content-Type: text/xml", "--data-binary", "@" + request});
    EXPECT_EQ(reply.status, 500) << reply.body;

    EXPECT_TRUE(wait_for([&] { return rows_with_status("2") == 5 && rows_with_status("1") == 1; }, 30000))
        << testing::PrintToString(rows("SELECT MsgID, MsgStatus FROM OutgoingSMs"));
    EXPECT_TRUE(wait_for([&] { return fs::exists(paths.spool_dir + "failed/blank"); }, 30000)) << log();
    EXPECT_FALSE(fs::exists(file));
    account_for({}, {{"+4722222222", "GOOD"}});
    EXPECT_EQ(count_in_log("<COMM-ERROR> Message without a recipient refused: "), 6) << log();
}

// Guards against a table whose status column takes no negative number switching the table off
// without a word: every claim failed, nothing was sent and nothing logged, scan after scan.
TEST_F(SystemSpoolE2E, ATableThatRefusesClaimsIsStillServed) {
    sql("CREATE TRIGGER noneg BEFORE UPDATE OF MsgStatus ON OutgoingSMs WHEN NEW.MsgStatus < 0 "
        "BEGIN SELECT RAISE(ABORT,'no negative status'); END");
    sql("INSERT INTO OutgoingSMs VALUES (1, 'first', '+4721000001', 0, 'ANY'), (2, 'second', '+4721000002', 0, 'ANY')");
    EXPECT_TRUE(wait_for([&] { return rows_with_status("1") == 2; }, 30000))
        << testing::PrintToString(rows("SELECT MsgID, MsgStatus FROM OutgoingSMs")) << log();
    account_for({}, {{"+4721000001", "first"}, {"+4721000002", "second"}});
    EXPECT_EQ(count_in_log("<DBSPOOL> Rows cannot be claimed (") , 1) << log();
}

// Guards against one port holding the whole table, and against a row sent twice: one scan claimed
// every ready row, and another port gave a port's claimed rows back whenever it found that port's
// lock free, though the port may run as another user's desktop process (whose lock it cannot see).
// A port claims a batch; a killed port's rows wait for its return, and it gives them back itself.
TEST_F(SystemSpoolE2E, AKilledPortsRowsWaitForItsReturn) {
    ASSERT_TRUE(log_has("Query succeeded: ")) << log();
    control("silence on");  // COM5 takes rows and never gets them out
    Pairs expected;
    std::string values;
    for (int id = 1; id <= 60; ++id) {
        const std::string target = "+4720" + std::to_string(100000 + id);
        const std::string text = "row " + std::to_string(id);
        expected.emplace_back(target, text);
        values += std::string(id > 1 ? "," : "") + "(" + std::to_string(id) + ", '" + text + "', '" + target + "', 0, 'ANY')";
    }
    sql("INSERT INTO OutgoingSMs (MsgID, MsgText, MsgTarget, MsgStatus, MsgPort) VALUES " + values);
    const std::string claimed = "-" + std::to_string(kPort);
    ASSERT_TRUE(wait_for([&] { return rows_with_status(claimed) > 0; }, 30000)) << log();
    EXPECT_EQ(rows_with_status(claimed), 10);
    EXPECT_EQ(rows_with_status("0"), 50);

    start_second_service();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(wait_for([&] { return rows_with_status("1") == 50; }, 60000)) << second_log();
    EXPECT_EQ(rows_with_status(claimed), 10) << "COM" << kPort << " still runs and keeps its rows";

    service.kill();  // SIGKILL: no time to give anything back
    ASSERT_TRUE(service.waitForFinished(5000));
    // The second port reads the table again (a file dropped into its spool folder goes out behind
    // that reading) and leaves the killed port's rows alone.
    expected.push_back(drop_spool_file(port_paths(RunAs::machine, kSecondPort).spool_dir, "read after the kill"));
    EXPECT_TRUE(wait_for([&] { return second_sent().size() == 51; }, 30000)) << second_log();
    EXPECT_EQ(rows_with_status(claimed), 10) << second_log();
    EXPECT_EQ(second_log().find(" given back: "), std::string::npos) << second_log();

    control("silence off");
    start_service();
    EXPECT_TRUE(wait_for([&] { return rows_with_status("1") == 60; }, 60000))
        << testing::PrintToString(rows("SELECT MsgID, MsgStatus FROM OutgoingSMs WHERE MsgStatus<>1")) << log();
    const auto both_sent = [&] {
        Pairs both = sent();
        for (auto& pair : second_sent()) both.push_back(pair);
        return both;
    };
    EXPECT_TRUE(wait_for([&] { return both_sent().size() >= expected.size(); }, 30000));
    EXPECT_EQ(sorted(both_sent()), sorted(expected)) << log() << "\n--- second ---\n" << second_log();
    const std::string port = "COM" + std::to_string(kPort);
    EXPECT_TRUE(log_has("<DBSPOOL> 10 rows claimed by " + port + " given back: " + port + " has started again")) << log();
}

} // namespace
} // namespace dovrel::test
