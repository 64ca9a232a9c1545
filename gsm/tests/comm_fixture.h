#pragma once
// A COMM worker in its own thread on a real ServiceBus, talking to an in-process modem simulator;
// the main thread records what reaches it (log lines, records, statistics, confirmations).

#include "bus/service_bus.h"
#include "bus/worker_thread.h"
#include "gsm/comm/modem_worker.h"
#include "gsm/tests/sim_port.h"
#include "testsupport/scratch_env.h"
#include "tools/modemsim/modem_sim.h"
#include "tools/modemsim/sim_control.h"

#include <QDeadlineTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dovrel::gsm::test {

class RecordingMain : public service::MainEndpoint {
public:
    void log(const std::string& topic, const std::string& text) override {
        if (dovrel::test::verbose()) std::fprintf(stderr, "<%s> %s\n", topic.c_str(), text.c_str());
        lines.push_back({topic, text});
    }
    void show_status(const std::string&) override {}
    void pass_incoming(const IncomingRecord& record) override { incoming.push_back(record); }
    void pass_outgoing(const OutgoingRequest&) override {}
    void soap_confirm(const std::string&, SendStatus) override {}
    void soap_cancel(const std::string&, const std::string&) override {}
    void soap_statistics_delta(const std::string& key, long long delta) override { statistics[key] += delta; }
    void soap_statistics_set(const std::string& key, long long value) override {
        statistics[key] = value;
        history[key].push_back(value);
    }

    int count(const std::string& text) const {
        int n = 0;
        for (const auto& line : lines) n += line.text == text ? 1 : 0;
        return n;
    }
    bool has(const std::string& topic, const std::string& text) const {
        for (const auto& line : lines) {
            if (line.topic == topic && line.text == text) return true;
        }
        return false;
    }
    bool contains(const std::string& needle) const {
        for (const auto& line : lines) {
            if (line.text.find(needle) != std::string::npos) return true;
        }
        return false;
    }

    std::vector<LogLine> lines;
    std::vector<IncomingRecord> incoming;
    std::map<std::string, long long> statistics;
    std::map<std::string, std::vector<long long>> history;
};

class RecordingDb : public service::DbWorker {
public:
    Status read_dvr(const service::RulesLoad&) override { return ok_status(); }
    void incoming_sms(const IncomingRecord&) override {}
    void confirm_sent(const OutgoingRequest& request, SendStatus status) override {
        confirmations.push_back({request, status});
    }
    std::vector<std::pair<OutgoingRequest, SendStatus>> confirmations;
};

// Waits with the main thread's events running; false when pred stays false.
inline bool wait_until(const std::function<bool()>& pred, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(10);
    }
    return true;
}

inline AtTimings comm_timings() {
    AtTimings t = fast_timings();
    // The checks that decide about recovery get room for a loaded machine.
    t.check_timeout_ms = 600;
    t.hangup_timeout_ms = 600;
    return t;
}

class CommFixture : public testing::Test {
protected:
    CommFixture() : bus(&main_object, &main) { bus.attach_db(&db); }
    ~CommFixture() override {
        bus.detach_comm();
        thread.reset();
    }

    // Opens the simulator (again: a new pty, as after unplugging the modem).
    void open_sim() {
        sim = std::make_unique<modemsim::ModemSim>();
        std::string error;
        ASSERT_TRUE(sim->open(&error)) << error;
        control = std::make_unique<modemsim::SimControl>(*sim);
        std::lock_guard lock(device_mutex);
        device = sim->device_path();
    }

    void start(gsm::comm::ModemWorkerOptions options = {}, bool shrink = true) {
        if (shrink) options.timings = comm_timings();
        if (!sim) open_sim();
        auto worker = std::make_unique<gsm::comm::ModemWorker>(
            service::comm_services(bus),
            [this](int) {
                std::lock_guard lock(device_mutex);
                return device;
            },
            std::move(options));
        thread = std::make_unique<service::WorkerThread<service::CommWorker>>("COMM", std::move(worker));
        bus.attach_comm(thread->worker());
    }

    static service::PortConfiguration config(tcl::DictEntries pages = {}, std::string line = "19200,n,8,1,none") {
        return service::PortConfiguration{"COM1", std::move(line), std::move(pages)};
    }

    // Sets the configuration and waits until the modem runs.
    void run_with(const service::PortConfiguration& cfg) {
        bus.setioport(cfg);
        ASSERT_TRUE(wait_until([&] { return main.statistics["isModemInitialized"] == 1; })) << "modem never ran";
    }

    std::vector<std::string> sim_control(const std::string& line) {
        auto out = control->execute(line);
        EXPECT_EQ(out.back(), "OK") << line;
        out.pop_back();
        return out;
    }

    bool received(const std::string& command) const {
        for (const auto& c : sim->received()) {
            if (c == command) return true;
        }
        return false;
    }

    QObject main_object;
    RecordingMain main;
    RecordingDb db;
    service::ServiceBus bus;
    std::unique_ptr<modemsim::ModemSim> sim;
    std::unique_ptr<modemsim::SimControl> control;
    std::mutex device_mutex;
    std::string device;
    std::unique_ptr<service::WorkerThread<service::CommWorker>> thread;
};

} // namespace dovrel::gsm::test
