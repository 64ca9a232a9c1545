#include "service/service_core.h"

#include "testsupport/scratch_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include "testsupport/event_journal.h"

#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace service_core_test {

using namespace dovrel;
using namespace dovrel::service;

namespace {

using Journal = dovrel::test::EventJournal;

// The text of the message each thread is sent after the others, to see that it has served them.
constexpr const char* kSettleMarker = "settle";
// How long a test waits for something its threads must do: returned from as soon as it happens, and
// long enough for two busy cores under ThreadSanitizer (scripts/test-threads).
constexpr int kEventMs = 30000;

class FakeComm : public CommWorker {
public:
    FakeComm(Journal& j, Journal& reception, Journal& markers) : m_j(j), m_reception(reception), m_markers(markers) {}
    void hold_reception(bool hold) override { m_reception.add(hold ? "comm hold" : "comm release"); }
    void setioport(const PortConfiguration& c) override { m_j.add("comm setioport " + c.port); }
    void push_sms(const OutgoingRequest& r) override {
        if (r.text == "throw") throw std::runtime_error("modem exploded");
        m_j.add("comm push_sms " + r.recipient);
    }
    void cancel_by_key(const std::string& k, const std::string& v) override {
        if (k == kSettleMarker) return m_markers.add("comm");
        m_j.add("comm cancel " + k + " " + v);
    }

private:
    Journal& m_j;
    Journal& m_reception;
    Journal& m_markers;
};

class FakeDb : public DbWorker {
public:
    FakeDb(Journal& j, Journal& markers, std::atomic<int>& delay_ms, std::atomic<int>& entered,
           std::atomic<bool>& deleted)
        : m_j(j), m_markers(markers), m_delay(delay_ms), m_entered(entered), m_deleted(deleted) {}
    ~FakeDb() override { m_deleted = true; }
    Status read_dvr(const RulesLoad& l) override {
        ++m_entered;
        // A slow database: the delay is the double's behaviour, not a wait for a result.
        if (m_delay > 0) QThread::msleep(static_cast<unsigned long>(m_delay.load()));
        m_j.add("db read_dvr " + l.rule_file);
        if (l.rule_file == "bad.dvr") return make_error("Wrong file format or version");
        return ok_status();
    }
    void incoming_sms(const IncomingRecord& r) override {
        if (r.get("text") == kSettleMarker) return m_markers.add("db");
        m_j.add("db incoming " + r.get("text"));
    }
    void confirm_sent(const OutgoingRequest&, SendStatus) override {}

private:
    Journal& m_j;
    Journal& m_markers;
    std::atomic<int>& m_delay;
    std::atomic<int>& m_entered;
    std::atomic<bool>& m_deleted;
};

class FakePop3 : public Pop3Worker {
public:
    FakePop3(Journal& j, Journal& reception, Journal& markers) : m_j(j), m_reception(reception), m_markers(markers) {}
    void set_parameters(const PortConfiguration& c) override {
        if (c.port == kSettleMarker) return m_markers.add("pop3");
        m_j.add("pop3 set_parameters " + c.port);
    }
    void hold_reception(bool hold) override { m_reception.add(hold ? "pop3 hold" : "pop3 release"); }

private:
    Journal& m_j;
    Journal& m_reception;
    Journal& m_markers;
};

class FakeWeb : public WebWorker {
public:
    // Tells what it took over as it would have been told one by one.
    FakeWeb(Journal& j, std::string args, const SoapHandover& handover) : m_j(j), m_args(std::move(args)) {
        m_j.add("web start " + m_args);
        soap_recovered(handover.recovered_keys);
        for (const auto& [k, s] : handover.outcomes) soap_confirm(k, s);
        for (const auto& [k, v] : handover.statistics) soap_statistics_set(k, v);
    }
    ~FakeWeb() override { m_j.add("web stop " + m_args); }
    void incoming_sms(const IncomingRecord& r) override { m_j.add("web incoming " + r.get("text")); }
    void soap_confirm(const std::string& k, SendStatus s) override {
        m_j.add("web confirm " + k + (s == SendStatus::Sent ? " sent" : " failed"));
    }
    void soap_recovered(const std::vector<std::string>& keys) override {
        for (const auto& k : keys) m_j.add("web recovered " + k);
    }
    void soap_statistics_set(const std::string& k, long long v) override {
        m_j.add("web set " + k + " " + std::to_string(v));
    }

private:
    Journal& m_j;
    std::string m_args;
};

PortConfiguration config_with(std::string web_page) {
    PortConfiguration c{"COM1", "9600,n,8,1,none-", {}};
    if (!web_page.empty()) c.pages.emplace_back("w50soap", web_page);
    return c;
}

class ServiceCoreTest : public testing::Test {
protected:
    ServiceCoreTest() {
        dir = test::make_scratch_subdir("core");
        WorkerFactory factory;
        factory.comm = [this](ServiceBus&) { return std::make_unique<FakeComm>(journal, reception, markers); };
        factory.db = [this](ServiceBus&) {
            return std::make_unique<FakeDb>(journal, markers, db_delay, db_entered, db_deleted);
        };
        factory.pop3 = [this](ServiceBus&) { return std::make_unique<FakePop3>(journal, reception, markers); };
        factory.web = [this](ServiceBus&, const WebSettings& w,
                             const SoapHandover& handover) -> Result<std::shared_ptr<WebWorker>> {
            return std::shared_ptr<WebWorker>(std::make_shared<FakeWeb>(journal, w.arguments(), handover));
        };
        CoreTimings timings;
        timings.rules_load_limit = std::chrono::milliseconds(2000);
        timings.release_workers = std::chrono::milliseconds(100);
        timings.stop_limit = std::chrono::milliseconds(1000);
        core = std::make_unique<ServiceCore>(
            ServiceIdentity{"COM1", 1, dir + "/sessionCOM1", "HKEY_LOCAL_MACHINE\\Software\\Brannick\\Dovrel\\COM1", ""},
            factory, [this] { return Result<RegistryConfiguration>(registry); },
            [this](const std::string& m) {
                statuses.push_back(m);
                return true;
            },
            nullptr, timings);
        EXPECT_TRUE(core->load("1.87").ok());
    }

    // Before a check that nothing more came: the main thread has served what was posted to it, then
    // each worker thread has served what the main thread sent it before a marker (each sender's
    // order is kept). The web server is called in the caller's thread and needs no marker.
    bool settled() {
        if (!test::posted_events_served(kEventMs)) return false;
        const std::size_t before = markers.take().size();
        core->bus().cancel_by_key(kSettleMarker, "");
        core->bus().incoming_sms_db(IncomingRecord(tcl::DictEntries{{"text", kSettleMarker}}));
        PortConfiguration marker;
        marker.port = kSettleMarker;
        core->bus().set_parameters(marker);
        return test::wait_until([&] { return markers.take().size() >= before + 3; }, kEventMs);
    }
    // Waits until the journal holds at least count events, or each of the named ones.
    bool events_arrived(std::size_t count) {
        return test::wait_until([&] { return journal.take().size() >= count; }, kEventMs);
    }
    bool events_arrived(const std::vector<std::string>& wanted) {
        return test::wait_until([&] {
            auto events = journal.take();
            return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& event) {
                return std::find(events.begin(), events.end(), event) != events.end();
            });
        }, kEventMs);
    }

    // What the modem and the mailbox threads were told about taking messages, each in its order.
    bool reception_told(const std::vector<std::string>& told) {
        return test::wait_until([&] {
            std::vector<std::string> comm, pop3;
            for (auto& event : reception.take()) {
                auto& thread = event.rfind("comm ", 0) == 0 ? comm : pop3;
                thread.push_back(event.substr(5));
            }
            return comm == told && pop3 == told;
        }, kEventMs);
    }

    std::string dir;
    Journal journal;
    Journal reception;  // what the COMM and POP3 threads were told about taking messages
    Journal markers;    // the threads that have served everything sent them before a marker
    std::atomic<int> db_delay{0};
    std::atomic<int> db_entered{0};       // rules loads begun
    std::atomic<bool> db_deleted{false};  // the DB thread has ended and deleted its worker
    RegistryConfiguration registry{"rules.dvr", config_with(""), ""};
    std::vector<std::string> statuses;
    std::unique_ptr<ServiceCore> core;
};

} // namespace

TEST_F(ServiceCoreTest, StartLineCreatesLogAndStatus) {
    const std::string log = dovrel::test::read_text_file(dir + "/sessionCOM1.log");
    EXPECT_NE(log.find("<STATUS> Dovrel v. 1.87: started at "), std::string::npos);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].rfind("Dovrel v. 1.87: started at ", 0), 0u);
}

TEST_F(ServiceCoreTest, SetConfigOrder) {
    ASSERT_TRUE(core->set_config_from_registry().ok());
    ASSERT_TRUE(events_arrived(3));
    // The COMM thread gets its configuration without a wait, so it may act before or after the
    // DB thread; the POP3 thread only hears of it once the rules are loaded.
    auto events = journal.take();
    ASSERT_EQ(events.size(), 3u);
    auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
    EXPECT_LT(at("comm setioport COM1"), 3);
    EXPECT_LT(at("db read_dvr rules.dvr"), at("pop3 set_parameters COM1"));
    EXPECT_LT(at("pop3 set_parameters COM1"), 3);
}

// Guards against a damaged rule file at start consuming every message: reception is held (the SIM
// and the mailbox keep their messages), the error is in the log, and mail and web clients are served all the same. The
// first good load starts reception.
TEST_F(ServiceCoreTest, RulesErrorAtStartHoldsReceptionAndStillConfiguresPop3AndWeb) {
    registry.rule_file = "bad.dvr";
    registry.config = config_with("enable 1");
    auto status = core->set_config_from_registry();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Wrong file format or version");
    const std::vector<std::string> expected{"comm setioport COM1", "db read_dvr bad.dvr", "pop3 set_parameters COM1",
                                            "web start -port 8090 -ipaddr 127.0.0.1"};
    // The POP3 thread hears of the configuration after the failed load: wait for every event, not a count.
    ASSERT_TRUE(events_arrived(expected));
    ASSERT_TRUE(settled());
    auto events = journal.take();
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, expected);
    EXPECT_TRUE(core->web_running());
    EXPECT_TRUE(reception_told({"hold"})) << testing::PrintToString(reception.take());
    const std::string log = dovrel::test::read_text_file(dir + "/sessionCOM1.log");
    EXPECT_NE(log.find("<STATUS> Rule file not loaded, no message is taken from the modem until one loads: Wrong file "
                       "format or version"),
              std::string::npos)
        << log;

    registry.rule_file = "rules.dvr";
    ASSERT_TRUE(core->set_config_from_registry().ok());
    EXPECT_TRUE(reception_told({"hold", "release"})) << testing::PrintToString(reception.take());
}

TEST_F(ServiceCoreTest, RulesErrorAtRereadStopsBeforePop3AndWeb) {
    ASSERT_TRUE(core->set_config_from_registry().ok());
    ASSERT_TRUE(settled());
    const auto before = journal.take().size();
    registry.rule_file = "bad.dvr";
    registry.config = config_with("enable 1");
    auto status = core->set_config_from_registry();
    ASSERT_FALSE(status.ok());
    ASSERT_TRUE(settled());
    auto all = journal.take();
    std::vector<std::string> events(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"comm setioport COM1", "db read_dvr bad.dvr"}));
    EXPECT_FALSE(core->web_running());
    EXPECT_TRUE(reception_told({"hold", "release"})) << testing::PrintToString(reception.take());
    const std::string log = dovrel::test::read_text_file(dir + "/sessionCOM1.log");
    EXPECT_NE(log.find("<STATUS> Rule file not loaded, the previous rules stay in force: Wrong file format or version"),
              std::string::npos)
        << log;
}

TEST_F(ServiceCoreTest, WebServerStartsRestartsOnlyOnArgumentChangeAndStops) {
    ASSERT_TRUE(core->set_config("r.dvr", config_with("enable 1"), "").ok());
    EXPECT_EQ(core->web_arguments(), "-port 8090 -ipaddr 127.0.0.1");
    ASSERT_TRUE(core->set_config("r.dvr", config_with("enable 1 other x"), "").ok());  // unchanged: kept
    ASSERT_TRUE(core->set_config("r.dvr", config_with("enable 1 port 8091"), "").ok());
    ASSERT_TRUE(core->set_config("r.dvr", config_with("enable 0 port 8091"), "").ok());
    EXPECT_FALSE(core->web_running());
    std::vector<std::string> web;
    for (auto& e : journal.take()) {
        if (e.rfind("web ", 0) == 0) web.push_back(e);
    }
    EXPECT_EQ(web, (std::vector<std::string>{"web start -port 8090 -ipaddr 127.0.0.1",
                                             "web stop -port 8090 -ipaddr 127.0.0.1",
                                             "web start -port 8091 -ipaddr 127.0.0.1",
                                             "web stop -port 8091 -ipaddr 127.0.0.1"}));
}

TEST_F(ServiceCoreTest, NonBooleanEnableFailsAfterTheOtherSteps) {
    auto status = core->set_config("r.dvr", config_with("enable perhaps"), "");
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(events_arrived({"pop3 set_parameters COM1"}));
}

// Guards against a broken web page read again being told twice (once as MISC, once as a background
// error): one line says what was wrong, the other threads still get the configuration.
TEST_F(ServiceCoreTest, BrokenWebPageOnRereadIsLoggedOnce) {
    ASSERT_TRUE(core->set_config_from_registry().ok());
    registry.config = config_with("enable {1");
    core->request_reread();  // the configuration runs and logs before this returns
    const std::string log = dovrel::test::read_text_file(dir + "/sessionCOM1.log");
    const std::string line = "<MISC> Settings page w50soap is not a valid dictionary";
    const auto first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("<BGERROR>"), std::string::npos) << log;
    EXPECT_EQ(log.find("w50soap", log.find('\n', first)), std::string::npos) << log;
}

TEST_F(ServiceCoreTest, IncomingGoesToDbAndWebWithStatistics) {
    ASSERT_TRUE(core->set_config("r.dvr", config_with("enable 1"), "").ok());
    core->bus().pass_incoming(IncomingRecord(tcl::DictEntries{{"text", "hello"}}));
    EXPECT_TRUE(events_arrived({"web set incomingMessageCount 1", "db incoming hello", "web incoming hello"}))
        << ::testing::PrintToString(journal.take());
}

TEST_F(ServiceCoreTest, ConfirmationsWithoutWebServerAreDropped) {
    core->bus().soap_confirm("1", SendStatus::Sent);
    core->bus().soap_statistics_delta("x", 1);
    // Through the main thread after them: once it reached the COMM thread, they have been handled.
    core->bus().pass_outgoing(make_request("+1", "later"));
    ASSERT_TRUE(events_arrived(1));
    EXPECT_EQ(journal.take(), std::vector<std::string>{"comm push_sms +1"});
}

// Guards the SOAP messages recovered after a restart: the COMM thread recovers them before the rules
// are loaded and the web server started, and confirmations may come meanwhile; each web server that
// starts is told the recovered keys and the outcomes known so far.
TEST_F(ServiceCoreTest, RecoveredSoapMessagesReachEveryWebServerThatStarts) {
    auto web_events_since = [&](std::size_t from) {
        auto events = journal.take();
        std::vector<std::string> web;
        for (std::size_t i = from; i < events.size(); ++i) {
            if (events[i].rfind("web recovered", 0) == 0 || events[i].rfind("web confirm", 0) == 0) web.push_back(events[i]);
        }
        return web;
    };
    core->bus().soap_recovered({"1:2", "1:3", "1:4"});
    core->bus().soap_confirm("1:3", SendStatus::Sent);
    core->bus().soap_cancel("-callback", "soap 1:4");
    ASSERT_TRUE(events_arrived({"comm cancel -callback soap 1:4"}));
    ASSERT_TRUE(core->set_config("r.dvr", config_with("enable 1"), "").ok());
    ASSERT_TRUE(settled());
    EXPECT_EQ(web_events_since(0), (std::vector<std::string>{"web recovered 1:2", "web recovered 1:3",
                                                             "web confirm 1:3 sent"}));

    // While the server runs, both reach it at once; a later server learns of them as well.
    core->bus().soap_recovered({"1:5"});
    core->bus().soap_confirm("1:2", SendStatus::Failed);
    ASSERT_TRUE(settled());
    const std::size_t before_restart = journal.take().size();
    ASSERT_TRUE(core->set_config("r.dvr", config_with("enable 1 port 8080"), "").ok());
    ASSERT_TRUE(settled());
    EXPECT_EQ(web_events_since(before_restart),
              (std::vector<std::string>{"web recovered 1:2", "web recovered 1:3", "web recovered 1:5",
                                        "web confirm 1:2 failed", "web confirm 1:3 sent"}));
}

// Guards the queue count after a restart: the COMM thread queues the recovered messages and says how
// many wait before the web server has started; a server that starts later reported 0 until the queue
// next changed.
TEST_F(ServiceCoreTest, QueueCountSetBeforeTheWebServerStartsReachesItWhenItStarts) {
    core->bus().soap_statistics_set("outgoingQueuedMessageCount", 3);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(core->set_config("r.dvr", config_with("enable 1"), "").ok());
    ASSERT_TRUE(settled());
    auto events = journal.take();
    EXPECT_NE(std::find(events.begin(), events.end(), "web set outgoingQueuedMessageCount 3"), events.end());

    core->bus().soap_statistics_set("outgoingQueuedMessageCount", 1);
    ASSERT_TRUE(settled());
    const std::size_t before_restart = journal.take().size();
    ASSERT_TRUE(core->set_config("r.dvr", config_with("enable 1 port 8080"), "").ok());
    ASSERT_TRUE(settled());
    events = journal.take();
    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(before_restart));
    EXPECT_NE(std::find(events.begin(), events.end(), "web set outgoingQueuedMessageCount 1"), events.end());
    EXPECT_EQ(std::find(events.begin(), events.end(), "web set outgoingQueuedMessageCount 3"), events.end());
}

// Guards the figures across a restart of the web server: the main thread kept the ones set by value
// but only passed on the counted ones, so a new server showed the counters at 0 and the queue count
// as it was. It counts every figure now; the server only shows what it is told.
TEST_F(ServiceCoreTest, EveryFigureReachesEachWebServerThatStarts) {
    core->bus().soap_statistics_delta("incomingMessageCount", 1);
    core->bus().soap_statistics_delta("outgoingMessageCount", 2);
    ASSERT_TRUE(core->set_config("r.dvr", config_with("enable 1"), "").ok());
    core->bus().soap_statistics_delta("incomingMessageCount", 1);
    core->bus().soap_statistics_set("outgoingQueuedMessageCount", 4);
    core->bus().soap_statistics_set("isModemInitialized", 1);
    ASSERT_TRUE(settled());
    auto events = journal.take();
    EXPECT_NE(std::find(events.begin(), events.end(), "web set incomingMessageCount 2"), events.end())
        << "counted in the main thread, shown by the server";
    const std::size_t before_restart = events.size();
    ASSERT_TRUE(core->set_config("r.dvr", config_with("enable 1 port 8080"), "").ok());
    ASSERT_TRUE(settled());
    events = journal.take();
    std::vector<std::string> taken_over;
    for (std::size_t i = before_restart; i < events.size(); ++i) {
        if (events[i].rfind("web set ", 0) == 0) taken_over.push_back(events[i]);
    }
    EXPECT_EQ(taken_over, (std::vector<std::string>{"web set incomingMessageCount 2", "web set isModemInitialized 1",
                                                    "web set outgoingMessageCount 2",
                                                    "web set outgoingQueuedMessageCount 4"}));
}

TEST_F(ServiceCoreTest, OutgoingAndCancelReachComm) {
    core->bus().pass_outgoing(make_request("+49", "t"));
    core->bus().soap_cancel("-callback", "soap 7");
    ASSERT_TRUE(events_arrived(2));
    EXPECT_EQ(journal.take(), (std::vector<std::string>{"comm push_sms +49", "comm cancel -callback soap 7"}));
}

TEST_F(ServiceCoreTest, ExceptionInWorkerIsLoggedAsBackgroundError) {
    core->bus().push_sms(make_request("+49", "throw"));
    ASSERT_TRUE(test::wait_until([&] {
        return dovrel::test::read_text_file(dir + "/sessionCOM1.log").find("COMM thread - modem exploded") != std::string::npos;
    }, kEventMs));
    const std::string log = dovrel::test::read_text_file(dir + "/sessionCOM1.log");
    EXPECT_NE(log.find("<BGERROR> modem exploded\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("<BGERROR> COMM thread - modem exploded\r\n"), std::string::npos);
}

TEST_F(ServiceCoreTest, RereadDuringConfigurationRunsAfterIt) {
    db_delay = 150;
    QTimer::singleShot(20, [this] { core->request_reread(); });
    ASSERT_TRUE(core->set_config_from_registry().ok());
    auto loads = [&] {
        int n = 0;
        for (auto& e : journal.take()) n += e.rfind("db read_dvr", 0) == 0;
        return n;
    };
    ASSERT_TRUE(test::wait_until([&] { return loads() >= 2; }, kEventMs));
    ASSERT_TRUE(settled());  // no third load follows
    EXPECT_EQ(loads(), 2);
}

// Guards the desktop's re-read command, which is served inside the wait for the rules: it must not
// run a second configuration inside the first, whose older settings would then reach POP3 last.
TEST_F(ServiceCoreTest, RereadWithAnswerWaitsForTheConfigurationInProgress) {
    db_delay = 150;
    std::optional<Status> answer;
    int loads_when_answered = 0;
    QTimer::singleShot(20, [this, &answer, &loads_when_answered] {
        registry.config.port = "COM2";
        core->request_reread([&](Status status) {
            answer = status;
            loads_when_answered = db_entered;
        });
        EXPECT_FALSE(answer.has_value()) << "answered inside the configuration in progress";
    });
    ASSERT_TRUE(core->set_config_from_registry().ok());
    ASSERT_TRUE(dovrel::test::wait_until([&] { return answer.has_value(); }, kEventMs));
    EXPECT_TRUE(answer->ok());
    EXPECT_EQ(loads_when_answered, 2) << "answered before its own rules load";
    // The POP3 thread gets the configurations in the order they were read: the newer one last.
    // The journal hands each event out once: keep what every look took.
    std::vector<std::string> pop3;
    auto pop3_events = [this, &pop3] {
        for (auto& e : journal.take()) {
            if (e.rfind("pop3", 0) == 0) pop3.push_back(e);
        }
        return pop3;
    };
    ASSERT_TRUE(dovrel::test::wait_until([&] { return pop3_events().size() == size_t{2}; }, kEventMs));
    EXPECT_EQ(pop3, (std::vector<std::string>{"pop3 set_parameters COM1", "pop3 set_parameters COM2"}));
}

// Guards a rules load that passes its time limit: POP3 and the web server never got that
// configuration, even after the DB thread had finished.
TEST_F(ServiceCoreTest, SlowRulesLoadIsTimeLimitedAndTheRestFollowsWhenItEnds) {
    db_delay = 2500;
    auto status = core->set_config("r.dvr", config_with("enable 1 port 8099"), "");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "the rules were not loaded within 2 seconds");
    EXPECT_FALSE(core->web_running());
    // The rest follows on the workers' own threads: wait for each step rather than reading the
    // journal at the moment the web server runs (the POP3 step may still be on its way then).
    ASSERT_TRUE(dovrel::test::wait_until([&] { return core->web_running(); }, kEventMs));
    std::vector<std::string> events;
    auto pop3_configured = [&] {
        auto taken = journal.take();
        events.insert(events.end(), taken.begin(), taken.end());
        return std::find(events.begin(), events.end(), "pop3 set_parameters COM1") != events.end();
    };
    EXPECT_TRUE(dovrel::test::wait_until(pop3_configured, kEventMs));
    EXPECT_EQ(core->web_arguments(), "-port 8099 -ipaddr 127.0.0.1");
}

TEST_F(ServiceCoreTest, LateRulesLoadDoesNotOverrideANewerConfiguration) {
    db_delay = 2500;
    ASSERT_FALSE(core->set_config("r.dvr", config_with("enable 1 port 8099"), "").ok());
    db_delay = 0;
    // The DB thread answers the late load first, inside this configuration's wait.
    ASSERT_TRUE(core->set_config("r.dvr", config_with(""), "").ok());
    ASSERT_TRUE(settled());
    EXPECT_FALSE(core->web_running());
}

// Guards the stop time: a worker that is busy (here a rules load that sleeps; in life a program,
// an SQL statement or a modem pause) held the process's end until it had finished.
TEST_F(ServiceCoreTest, BusyWorkerDoesNotHoldUpTheEndOfTheProcess) {
    // Held up, the end would take the whole load (6 s); not held up, it takes a moment, which on a busy
    // machine may still be more than a second.
    db_delay = 6000;
    core->bus().read_dvr(RulesLoad{"busy.dvr", config_with(""), "", "", ""}, [](Status) {});
    ASSERT_TRUE(dovrel::test::wait_until([&] { return db_entered > 0; }, kEventMs));
    QElapsedTimer clock;
    clock.start();
    core->shutdown(nullptr);
    EXPECT_FALSE(core->finish_shutdown());
    EXPECT_LT(clock.elapsed(), 4000);
    // The busy thread carries on alone; let it end (its last act deletes the worker, which holds the
    // fixture's data) before that data goes.
    ASSERT_TRUE(dovrel::test::wait_until([&] { return db_deleted.load(); }, 30000));
}

TEST_F(ServiceCoreTest, ShutdownWritesLastLineAndExitsOnceTheWorkersAreDone) {
    ASSERT_TRUE(core->set_config("r.dvr", config_with("enable 1"), "").ok());
    bool exited = false;
    core->shutdown([&] { exited = true; });
    EXPECT_FALSE(core->web_running());
    EXPECT_FALSE(exited) << "ended before the workers were done";
    ASSERT_TRUE(dovrel::test::wait_until([&] { return exited; }, kEventMs));
    core->log("IO", "after close");
    EXPECT_TRUE(core->finish_shutdown());
    const std::string log = dovrel::test::read_text_file(dir + "/sessionCOM1.log");
    EXPECT_NE(log.find("<STATUS> Shut down at "), std::string::npos);
    EXPECT_EQ(log.find("after close"), std::string::npos);
    EXPECT_EQ(log.find("Stop limit"), std::string::npos) << log;
    EXPECT_EQ(statuses.back().rfind("Shut down at ", 0), 0u);
    // The DB thread tore its rules down, after the COMM thread had stopped sending.
    EXPECT_TRUE(events_arrived({"comm setioport ", "db read_dvr "}));
}

// A modem thread that is in the middle of a send when the stop comes: the modem answers a moment
// later (answers = true) or never.
class SendingComm : public CommWorker {
public:
    SendingComm(ServiceBus& bus, bool answers) : m_bus(bus), m_answers(answers) {}
    void setioport(const PortConfiguration&) override {}
    void push_sms(const OutgoingRequest&) override {}
    void cancel_by_key(const std::string&, const std::string&) override {}
    void stop_sending(StopReport report) override {
        OutgoingRequest request;
        request.recipient = "+4798765432";
        request.text = "in flight";
        request.dbid = "7";
        report({"the message to +4798765432 (in flight) is still being sent"});
        if (!m_answers) return;
        QTimer::singleShot(200, this, [this, report, request] {
            m_bus.log("COMM-INPUT", "+CMGS: 7");
            m_bus.confirm_sent(request, SendStatus::Sent);
            report({});
        });
    }

private:
    ServiceBus& m_bus;
    bool m_answers;
};

class RecordingStopDb : public DbWorker {
public:
    explicit RecordingStopDb(Journal& j) : m_j(j) {}
    Status read_dvr(const RulesLoad& l) override {
        m_j.add("db read_dvr " + l.rule_file);
        return ok_status();
    }
    void incoming_sms(const IncomingRecord&) override {}
    void confirm_sent(const OutgoingRequest& r, SendStatus) override { m_j.add("db confirm " + *r.dbid); }

private:
    Journal& m_j;
};

struct StopCase {
    const char* name;
    bool modem_answers;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class ServiceCoreStopTest : public testing::TestWithParam<StopCase> {
protected:
    ServiceCoreStopTest() {
        dir = test::make_scratch_subdir(std::string("stop") + GetParam().name);
        WorkerFactory factory;
        factory.comm = [](ServiceBus& bus) { return std::make_unique<SendingComm>(bus, GetParam().modem_answers); };
        factory.db = [this](ServiceBus&) { return std::make_unique<RecordingStopDb>(journal); };
        CoreTimings timings;
        timings.stop_limit = std::chrono::milliseconds(3000);
        timings.release_workers = std::chrono::milliseconds(2000);
        core = std::make_unique<ServiceCore>(
            ServiceIdentity{"COM1", 1, dir + "/sessionCOM1", "HKEY_LOCAL_MACHINE\\Software\\Brannick\\Dovrel\\COM1", ""},
            factory, [] { return Result<RegistryConfiguration>(make_error("no registry")); },
            [](const std::string&) { return true; }, nullptr, timings);
        EXPECT_TRUE(core->load("1.87").ok());
    }

    std::string dir;
    Journal journal;
    std::unique_ptr<ServiceCore> core;
};

// Guards the orderly stop: the process ended within 1.2 s whatever was in progress. The modem's answer
// to the send in progress was not waited for, its confirmation was posted to a DB thread already
// detached (and dropped), and its log lines came after the log was closed. Now the stop waits for
// the send (up to the stop limit), the confirmation reaches the DB thread before the DB thread tears
// down, and the answer is in the log; past the limit the log names the send that may go out again.
TEST_P(ServiceCoreStopTest, TheSendInProgressIsConfirmedBeforeTheEndOrNamedAtTheLimit) {
    const bool answers = GetParam().modem_answers;
    bool exited = false;
    QElapsedTimer clock;
    clock.start();
    core->shutdown([&] { exited = true; });
    ASSERT_TRUE(dovrel::test::wait_until([&] { return exited; }, kEventMs));
    const auto elapsed = clock.elapsed();
    EXPECT_TRUE(core->finish_shutdown());
    const std::string log = dovrel::test::read_text_file(dir + "/sessionCOM1.log");
    const auto stop_at = log.find("<STATUS> Shut down at ");
    ASSERT_NE(stop_at, std::string::npos) << log;
    const std::string limit_line =
        "<MISC> Stop limit of 3 s reached: the message to +4798765432 (in flight) is still being sent";
    if (answers) {
        EXPECT_LT(elapsed, 3000) << "the stop waited out its limit";
        EXPECT_NE(log.find("<COMM-INPUT> +CMGS: 7", stop_at), std::string::npos) << log;
        EXPECT_EQ(log.find(limit_line), std::string::npos) << log;
        EXPECT_EQ(journal.take(), (std::vector<std::string>{"db confirm 7", "db read_dvr "}));
    } else {
        // Waited for the limit (a coarse timer may fire a few per cent early), not ended at once.
        EXPECT_GE(elapsed, 2500);
        EXPECT_NE(log.find(limit_line, stop_at), std::string::npos) << log;
        EXPECT_EQ(journal.take(), std::vector<std::string>{}) << "torn down under a send in progress";
    }
}

INSTANTIATE_TEST_SUITE_P(Modems, ServiceCoreStopTest,
                         testing::Values(StopCase{"Answers", true},    // the answer within the limit
                                         StopCase{"Silent", false}),  // no answer: the limit ends it
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace service_core_test
