// The service killed (SIGKILL) or stopped (SIGTERM) at the moments that used to lose messages: in the
// middle of a long listing with direct messages arriving, after some of many SOAP messages were sent,
// while sending, and with a part of a concatenated message waiting for its sibling. After the
// restart every message in is stored at least once and every accepted message out is sent at least
// once; the duplicates are counted and printed, and stay within what the protocol cannot tell.

#include "service/tests/system/system_fixture.h"

#include "gsm/tests/comm_pdus.h"
#include "testsupport/postgres_server.h"
#include "testsupport/scratch_env.h"
#include "web/tests/curl_client.h"

#include <QProcess>
#include <QTest>

#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace dovrel::test {
namespace {

namespace fs = std::filesystem;

// How a run's arrivals compare with what was expected: each expected pair at least once.
struct Tally {
    int missing = 0;
    int duplicates = 0;
    int unexpected = 0;
    std::string missing_texts;
};

Tally tally(const Pairs& expected, const Pairs& got) {
    std::map<std::pair<std::string, std::string>, int> count;
    for (const auto& pair : got) ++count[pair];
    Tally t;
    for (const auto& pair : expected) {
        auto found = count.find(pair);
        if (found == count.end()) {
            ++t.missing;
            t.missing_texts += " [" + pair.first + " " + pair.second + "]";
            continue;
        }
        t.duplicates += found->second - 1;
        count.erase(found);
    }
    for (const auto& [pair, n] : count) t.unexpected += n;
    return t;
}

// The journal folder on a disk with no room left: a small tmpfs mounted over it and filled (as root,
// which CI runs as), or a folder that takes no files (anyone else). free() gives the room back; the
// mount never outlives the test.
class FullJournalDisk {
public:
    explicit FullJournalDisk(std::string folder) : m_folder(std::move(folder)) {
        fs::create_directories(m_folder);
        if (::geteuid() != 0) {
            fs::permissions(m_folder, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
            m_full = true;
            return;
        }
        if (::mount("tmpfs", m_folder.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0) {
            m_why = std::string("mount: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
        // Pages first, then single bytes: not even a page's remainder is left.
        const int fd = ::open(filler_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const std::string chunk(4096, 'x');
        for (std::size_t size : {chunk.size(), std::size_t{1}}) {
            while (fd >= 0 && ::write(fd, chunk.data(), size) > 0) {
            }
        }
        m_full = fd >= 0 && errno == ENOSPC;
        if (!m_full) m_why = std::string("filling: ") + std::strerror(errno);
        if (fd >= 0) ::close(fd);
    }
    ~FullJournalDisk() {
        if (m_mounted) (void)::umount2(m_folder.c_str(), MNT_DETACH);
        free();
    }
    bool full() const { return m_full; }
    const std::string& why() const { return m_why; }
    void free() {
        std::error_code ec;
        if (m_mounted) fs::remove(filler_path(), ec);
        fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    }

private:
    std::string filler_path() const { return m_folder + "/filler"; }
    std::string m_folder;
    bool m_mounted = false;
    bool m_full = false;
    std::string m_why;
};

class JournalE2E : public SystemE2E {
protected:
    // The scenarios of this file share one machine root: each starts without the last one's leftovers.
    void configure(const std::string&) override { fs::remove_all(paths.spool_base + ".journal"); }

    // Everything in and out arrived at least once; reports the duplicates of each side.
    std::pair<int, int> await_at_least_once(const Pairs& in, const Pairs& out, int ms = 60000) {
        const bool arrived = wait_for(
            [&] { return tally(in, stored()).missing == 0 && tally(out, sent_by_all()).missing == 0; }, ms);
        const Tally t_in = tally(in, stored());
        const Tally t_out = tally(out, sent_by_all());
        EXPECT_TRUE(arrived) << "missing in" << t_in.missing_texts << ", missing out" << t_out.missing_texts;
        EXPECT_EQ(t_in.unexpected, 0);
        EXPECT_EQ(t_out.unexpected, 0);
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::cout << "[ journal ] " << name << ": " << in.size() << " in, " << t_in.duplicates << " stored twice; "
                  << out.size() << " out, " << t_out.duplicates << " sent twice\n";
        RecordProperty("duplicates_in", t_in.duplicates);
        RecordProperty("duplicates_out", t_out.duplicates);
        return {t_in.duplicates, t_out.duplicates};
    }

    // What the modems of every port of the scenario were given to send.
    virtual Pairs sent_by_all() { return sent(); }

    // A SOAP sendMessage; "" when the service answered it with an id, else what it answered.
    std::string soap_send(int port, const std::string& recipient, const std::string& text) {
        const std::string request = dir + "/request.xml";
        std::ofstream(request, std::ios::trunc)
            << "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "xmlns:d=\"http://dovrel.localhost/dovrel/soap\"><soap:Body><d:sendMessageRequest><d:message><d:text>"
            << text << "</d:text><d:isFlash>false</d:isFlash><d:recipient>" << recipient
            << "</d:recipient></d:message></d:sendMessageRequest></soap:Body></soap:Envelope>";
        auto reply = web::test::curl(port, "/service/DOVREL/op",
                                     {"-H", "Content-Type: text/xml", "--data-binary", "@" + request});
        if (reply.status == 200 && reply.body.find("sendMessageResult>") != std::string::npos) return {};
        return std::to_string(reply.status) + " " + reply.body;
    }

    // count messages through SOAP, each answered with an id; what the modem must send.
    Pairs soap_messages(const std::string& recipient, const std::string& prefix, int count) {
        const int port = soap_port();
        Pairs out;
        for (int i = 1; i <= count && port > 0; ++i) {
            const std::string text = prefix + " " + std::to_string(i);
            EXPECT_EQ(soap_send(port, recipient, text), "") << text;
            out.emplace_back(recipient, text);
        }
        return out;
    }

    int soap_port() {
        int port = 0;
        EXPECT_TRUE(wait_for([&] { return (port = web_port()) > 0; }, 10000));
        return port;
    }

    bool dump_has(const std::string& line) {
        for (const auto& received : control("dump")) {
            if (received == line) return true;
        }
        return false;
    }

    // Lets the modem take `count` messages, the last of which it never confirms: it falls silent
    // after taking that one's PDU (so it waits for no PDU when the service goes). Armed before the
    // messages are handed in, so that the modem cannot have sent them all first.
    void arm_silence_after(std::size_t count) { control("silence after-send " + std::to_string(count)); }

    void await_silence_after(std::size_t count) {
        ASSERT_TRUE(wait_for([&] { return sent().size() >= count; }, 60000)) << log();
    }

    void kill_and_restart(int signal) {
        signal_service(signal);
        // An orderly stop waits for a send in progress up to its limit (20 s).
        ASSERT_TRUE(service.waitForFinished(signal == SIGTERM ? 40000 : 10000));
        control("silence off");
        control("replies-clear");
        start_service();
        ASSERT_TRUE(log_has("ModemSim (SIM-1) on " + device)) << log();
    }
};

// Guards the listing: all 30 messages of a storage were deleted from the SIM before any was handed
// on, so a kill in the middle of the deletes lost them; direct messages that had reached the process
// were lost with it.
TEST_F(JournalE2E, KillDuringASixtyMessageListingWithDirectMessagesArrivingLosesNothing) {
    Pairs in;
    Pairs out;
    for (const char* storage : {"ME", "SM"}) {
        for (int i = 1; i <= 30; ++i) {
            const std::string text = std::string(storage) + " stored " + std::to_string(i);
            ASSERT_EQ(control(std::string("store ") + storage + " " + gsm::test::deliver_pdu(kSender, text, false)).size(),
                      1u);
            in.emplace_back("+" + kSender, text);
            out.emplace_back("+" + kSender, "Got: " + text);
        }
    }
    // The modem never answers the fifth delete of the first storage: the kill comes while the
    // service waits for it, with four messages gone from the SIM and the rest listed.
    control("reply 1 AT+CMGD=5 -");
    control("clear");
    control("inject +CMTI: \"ME\",1");
    ASSERT_TRUE(wait_for([&] { return dump_has("AT+CMGD=5"); }, 30000)) << log();
    for (int i = 1; i <= 5; ++i) {
        const std::string text = "direct " + std::to_string(i);
        const std::string pdu = gsm::test::deliver_pdu(kSender, text, false);
        control("inject +CMT: ," + std::to_string(gsm::test::tpdu_length(pdu)) + "|" + pdu);
        in.emplace_back("+" + kSender, text);
        out.emplace_back("+" + kSender, "Got: " + text);
    }
    // The kill comes once every direct message is the service's: stored, or in its incoming journal.
    // Before that its bytes may still sit in the process's buffers, and the modem never sends a
    // direct message again (on a busy machine the kill once came between reading one and journaling it).
    auto taken_in = [&](const std::string& text) {
        for (const auto& [peer, stored_text] : stored()) {
            if (stored_text == text) return true;
        }
        std::error_code ec;
        for (const auto& item : fs::directory_iterator(paths.spool_base + ".journal/incoming", ec)) {
            if (test::read_text_file(item.path().string()).find("{" + text + "}") != std::string::npos) return true;
        }
        return false;
    };
    ASSERT_TRUE(wait_for(
        [&] {
            for (int i = 1; i <= 5; ++i) {
                if (!taken_in("direct " + std::to_string(i))) return false;
            }
            return stored().size() >= 1;
        },
        30000))
        << log();
    kill_and_restart(SIGKILL);
    EXPECT_TRUE(log_has("Recovered PDU from the journal: ")) << log();
    control("inject +CMTI: \"SM\",1");
    auto [twice_in, twice_out] = await_at_least_once(in, out, 90000);
    // Only a message whose run ended just before the kill can come twice.
    EXPECT_LE(twice_in, 5);
    EXPECT_LE(twice_out, 5);
}

// Guards a full disk during a listing: the listed messages whose journal records could not be written
// were deleted from the SIM all the same and lived in memory only, so nothing of them was stored and
// nothing came back once the space was freed. They stay on the SIM, said once, and are taken when the
// journal can be written again.
TEST_F(JournalE2E, AFullDiskLeavesListedMessagesOnTheSimUntilTheJournalTakesThem) {
    FullJournalDisk disk(paths.spool_base + ".journal/incoming");
    ASSERT_TRUE(disk.full()) << disk.why();
    Pairs in;
    Pairs out;
    for (int i = 1; i <= 3; ++i) {
        const std::string text = "full disk " + std::to_string(i);
        ASSERT_EQ(control("store SM " + gsm::test::deliver_pdu(kSender, text, false)).size(), 1u);
        in.emplace_back("+" + kSender, text);
        out.emplace_back("+" + kSender, "Got: " + text);
    }
    control("inject +CMTI: \"SM\",1");
    const std::string refused = "Listed messages of SM not journaled: ";
    ASSERT_TRUE(log_has(refused)) << log();
    // A later poll still leaves them where they are.
    control("clear");
    ASSERT_TRUE(wait_for([&] { return dump_has("AT"); }, 30000)) << log();
    EXPECT_EQ(control("messages SM").size(), 3u) << log();
    EXPECT_FALSE(dump_has("AT+CMGD=1"));
    EXPECT_TRUE(stored().empty());

    disk.free();
    account_for(in, out);
    const std::string text = log();
    EXPECT_EQ(text.find(refused), text.rfind(refused)) << "said once, not at every poll";
}

// Guards the first seconds of a start: the port was not read before the modem's first command, so a
// +CMT the modem handed over meanwhile died with a process killed before that command.
TEST_F(JournalE2E, ADirectMessageBeforeTheFirstCommandSurvivesAKill) {
    ASSERT_TRUE(log_has("ModemSim (SIM-1) on " + device)) << log();
    signal_service(SIGKILL);
    ASSERT_TRUE(service.waitForFinished(10000));
    fs::remove(paths.log_file);
    control("clear");
    start_service();
    ASSERT_TRUE(log_has("Port opened")) << log();
    const std::string text = "before the first command";
    const std::string pdu = gsm::test::deliver_pdu(kSender, text, false);
    control("inject +CMT: ," + std::to_string(gsm::test::tpdu_length(pdu)) + "|" + pdu);
    // Killed once the message is journaled, at the latest when the start ends its first pause.
    const std::string journal = paths.spool_base + ".journal/incoming";
    auto journaled = [&] {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(journal, ec)) {
            if (entry.path().extension() == ".rec") return true;
        }
        return false;
    };
    (void)wait_for([&] { return journaled() || log().find("Want to know the phone model") != std::string::npos; },
                   10000);
    signal_service(SIGKILL);
    ASSERT_TRUE(service.waitForFinished(10000));
    EXPECT_TRUE(control("dump").empty()) << "the kill came after the first command";
    start_service();
    await_at_least_once({{"+" + kSender, text}}, {{"+" + kSender, "Got: " + text}});
}

// Guards the SOAP door and the stop: messages given an id lived only in the COMM thread's queue, so
// a kill after 10 of 50 were sent lost the other 40, and a SIGTERM while sending lost the queue.
struct StopWhileSending {
    const char* name;
    int signal;
    int messages;
    std::size_t sent_before;  // the last of them taken by the modem but never confirmed
};

class JournalSendStop : public JournalE2E, public testing::WithParamInterface<StopWhileSending> {};

TEST_P(JournalSendStop, EveryAcceptedMessageIsSentAfterTheRestart) {
    const auto& param = GetParam();
    arm_silence_after(param.sent_before);
    const Pairs out = soap_messages("+4733333333", param.name, param.messages);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(param.messages));
    await_silence_after(param.sent_before);
    kill_and_restart(param.signal);
    EXPECT_TRUE(log_has("Recovered outgoing message from the journal: to +4733333333")) << log();
    auto [twice_in, twice_out] = await_at_least_once({}, out, 90000);
    // The one sent but never confirmed is the only one the protocol cannot tell.
    EXPECT_LE(twice_out, 1);
}

INSTANTIATE_TEST_SUITE_P(Moments, JournalSendStop,
                         testing::Values(StopWhileSending{"kill_after_ten_of_fifty", SIGKILL, 50, 10},
                                         StopWhileSending{"sigterm_while_sending", SIGTERM, 30, 5}),
                         [](const testing::TestParamInfo<StopWhileSending>& info) { return std::string(info.param.name); });

// Guards the reassembly pool: the first part, already deleted from the SIM, was gone after a stop,
// so the second part alone could never make the message.
TEST_F(JournalE2E, APartWaitingForItsSiblingSurvivesAStop) {
    const std::string first = gsm::test::deliver_pdu(kSender, "first half, ", true, gsm::test::PartOf{77, 2, 1});
    deliver(first);
    ASSERT_TRUE(wait_for([&] { return control("messages SM").empty(); }, 30000)) << log();
    ASSERT_TRUE(log_has("New (unread) PDU: " + first)) << log();
    kill_and_restart(SIGTERM);
    ASSERT_TRUE(log_has("Recovered PDU from the journal: " + first)) << log();
    deliver(gsm::test::deliver_pdu(kSender, "second half", true, gsm::test::PartOf{77, 2, 2}));
    await_at_least_once({{"+" + kSender, "first half, second half"}}, {{"+" + kSender, "Got: first half, second half"}});
    ASSERT_TRUE(modem_polled_again()) << log();
    EXPECT_EQ(sorted(stored()), (Pairs{{"+" + kSender, "first half, second half"}}));
    const std::string journal = paths.spool_base + ".journal/incoming";
    EXPECT_TRUE(wait_for([&] { return fs::is_empty(journal); }, 10000)) << "records stay after their run";
}

// Kills at random moments during a mixed load: stored, direct and concatenated SMS, spool rows and
// files, SOAP and SMTP messages. DOVREL_CHAOS_KILLS sets the number of kills (3 unless set; the
// full run is 10) and DOVREL_CHAOS_SEED the moments (printed, so a failing run can be repeated).
// DOVREL_CHAOS_SIGNAL=TERM stops the service (SIGTERM) instead of killing it: an orderly stop waits
// for what is in progress, so then nothing may come twice.
class JournalChaosE2E : public JournalE2E {
protected:
    void configure(const std::string& key) override {
        JournalE2E::configure(key);
        smtp_port = enable_smtp_server(key);
        // A message listed (so marked read by the modem) in the moment before its journal record
        // was written is found again only among the read ones.
        ASSERT_TRUE(registry.write(platform::Hive::local_machine, key, "Plugin.special", "deleteread 1").ok());
    }

    bool send_mail(const std::string& number, const std::string& text) {
        const QString script =
            "import smtplib,sys\n"
            "from email.mime.text import MIMEText\n"
            "m = MIMEText(sys.argv[3], 'plain', 'utf-8')\n"
            "m['From'] = 'user@localhost'\n"
            "m['To'] = sys.argv[2] + '@x'\n"
            "with smtplib.SMTP('127.0.0.1', int(sys.argv[1]), timeout=10) as s:\n"
            "    s.sendmail('user@localhost', [sys.argv[2] + '@x'], m.as_string())\n";
        QProcess python;
        python.start("/usr/bin/python3", {"-c", script, QString::number(smtp_port), QString::fromStdString(number),
                                          QString::fromStdString(text)});
        return python.waitForFinished(15000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
    }

    Pairs sent_by_all() override {
        Pairs all = sent();
        if (m_rows_for_any) {
            for (auto& pair : second_sent()) all.push_back(std::move(pair));
        }
        return all;
    }

    void run_chaos();

    int smtp_port = 0;
    // The rows name no port ("ANY"): a second port on the same table takes its share of them.
    bool m_rows_for_any = false;
};

void JournalChaosE2E::run_chaos() {
    const char* kills_text = std::getenv("DOVREL_CHAOS_KILLS");
    const char* seed_text = std::getenv("DOVREL_CHAOS_SEED");
    const char* signal_text = std::getenv("DOVREL_CHAOS_SIGNAL");
    const int kills = kills_text ? std::atoi(kills_text) : 3;
    const unsigned seed = seed_text ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10))
                                    : static_cast<unsigned>(std::random_device{}());
    const bool orderly = signal_text && std::string(signal_text) == "TERM";
    std::cout << "[ journal ] chaos: " << kills << (orderly ? " stops (SIGTERM)" : " kills (SIGKILL)")
              << ", DOVREL_CHAOS_SEED=" << seed << "\n";
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(0, 4000);
    Pairs in;
    Pairs out;
    auto expect_in = [&](const std::string& text) {
        in.emplace_back("+" + kSender, text);
        out.emplace_back("+" + kSender, "Got: " + text);
    };
    for (int round = 1; round <= kills; ++round) {
        const std::string r = std::to_string(round);
        const int port = soap_port();
        ASSERT_GT(port, 0);
        for (const std::string& text : {"stored a" + r, "stored b" + r}) {
            control("store SM " + gsm::test::deliver_pdu(kSender, text, false));
            expect_in(text);
        }
        control("store SM " + gsm::test::deliver_pdu(kSender, "part one " + r + ", ", true, gsm::test::PartOf{round, 2, 1}));
        control("store SM " + gsm::test::deliver_pdu(kSender, "part two " + r, true, gsm::test::PartOf{round, 2, 2}));
        expect_in("part one " + r + ", part two " + r);
        const std::string direct = gsm::test::deliver_pdu(kSender, "direct " + r, false);
        control("inject +CMT: ," + std::to_string(gsm::test::tpdu_length(direct)) + "|" + direct);
        // A direct message that the process never read from the line is gone with it (nothing
        // acknowledges it): counted once its run has begun.
        ASSERT_TRUE(log_has("Message = direct " + r)) << log();
        expect_in("direct " + r);
        control("inject +CMTI: \"SM\",1");

        sql("INSERT INTO OutgoingSMs VALUES (" + r + ", 'row " + r + "', '+4761000000', 0, '" +
            (m_rows_for_any ? std::string("ANY") : "COM" + std::to_string(kPort)) + "')");
        out.emplace_back("+4761000000", "row " + r);
        const std::string file = paths.spool_dir + "chaos" + r;
        std::ofstream(paths.spool_dir + ".chaos") << "+4762000000\n-alert 0\nfile " << r;
        fs::rename(paths.spool_dir + ".chaos", file);
        out.emplace_back("+4762000000", "file " + r);
        for (const std::string& text : {"soap a" + r, "soap b" + r}) {
            EXPECT_EQ(soap_send(port, "+4763000000", text), "") << text;
            out.emplace_back("+4763000000", text);
        }
        ASSERT_TRUE(send_mail("4764000000", "mail " + r));
        out.emplace_back("+4764000000", "mail " + r);

        QTest::qWait(moment(random));  // the kill lands at a random moment of the load, not after a result
        signal_service(orderly ? SIGTERM : SIGKILL);
        // An orderly stop waits for a send in progress up to its limit (20 s).
        ASSERT_TRUE(service.waitForFinished(orderly ? 40000 : 10000));
        if (orderly) {
            EXPECT_EQ(service.exitCode(), 0);
            EXPECT_EQ(log().find("Stop limit of"), std::string::npos) << log();
        }
        // The next process's web server binds a new port, named by a new error log.
        for (const auto& entry : fs::directory_iterator(fs::path(paths.log_file).parent_path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("log", 0) == 0 && name.size() > 6 && name.substr(name.size() - 6) == "_error") {
                fs::remove(entry);
            }
        }
        start_service();
        ASSERT_TRUE(log_has("ModemSim (SIM-1) on " + device)) << log();
    }
    control("inject +CMTI: \"SM\",1");
    const auto [twice_in, twice_out] = await_at_least_once(in, out, 120000);
    if (orderly) {
        // A stop waits for what is in progress: nothing is run or sent a second time.
        EXPECT_EQ(twice_in, 0);
        EXPECT_EQ(twice_out, 0);
    }
}

TEST_F(JournalChaosE2E, KillsAtRandomMomentsOfAMixedLoadLoseNothing) { run_chaos(); }

// The same on PostgreSQL, with a second port reading the same spool table (as two ports of a site
// share one): rows for any port, sent by either of them.
class JournalChaosPostgresE2E : public JournalChaosE2E {
protected:
    void SetUp() override {
        auto pg = PostgresServer::shared();
        ASSERT_TRUE(pg) << pg.error();
        m_pg = *pg;
        auto admin = odbc::Connection::connect(odbc::ConnectOptions::from_string(m_pg->connection_string(kPgDriver)));
        ASSERT_TRUE(admin) << admin.error();
        ASSERT_TRUE((*admin)->run("DROP DATABASE IF EXISTS " + std::string(kPgDatabase)));
        auto created = (*admin)->run("CREATE DATABASE " + std::string(kPgDatabase));
        ASSERT_TRUE(created) << created.error();
        JournalChaosE2E::SetUp();
    }

    std::string test_connection_string() override { return m_pg->connection_string(kPgDriver, kPgDatabase); }
    // Not a "file:" string: the rule file hands it to the driver manager as it stands.
    std::string rule_file_database() override { return test_connection_string(); }

    static constexpr const char* kPgDriver = "PostgreSQL Unicode";
    static constexpr const char* kPgDatabase = "e2e_journal_chaos";
    PostgresServer* m_pg = nullptr;
};

TEST_F(JournalChaosPostgresE2E, KillsAtRandomMomentsOfAMixedLoadOnTwoPortsLoseNothing) {
    start_second_service();
    if (HasFatalFailure()) return;
    m_rows_for_any = true;
    run_chaos();
}

} // namespace
} // namespace dovrel::test
