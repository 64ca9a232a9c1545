#pragma once
// A COMM worker in its own thread on a real ServiceBus, talking to an in-process modem simulator;
// the main thread records what reaches it (log lines, records, statistics, confirmations).

#include "bus/service_bus.h"
#include "bus/worker_thread.h"
#include "gsm/comm/modem_worker.h"
#include "gsm/tests/sim_port.h"
#include "testsupport/scratch_env.h"
#include "testsupport/service_doubles.h"
#include "testsupport/wait_until.h"
#include "tools/modemsim/modem_sim.h"
#include "tools/modemsim/sim_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dovrel::gsm::test {

using dovrel::test::RecordingDb;
using dovrel::test::RecordingMain;
using dovrel::test::wait_until;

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
                ++device_lookups;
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

    // Before a check that nothing more came: a whole poll ran since the call (the simulator saw the
    // check that opens the one after it), and what it passed on has reached this thread.
    bool polled_again() {
        const auto checks = [&] { return std::count(sim->received().begin(), sim->received().end(), "AT"); };
        const auto before = checks();
        return wait_until([&] { return checks() >= before + 2; }) && dovrel::test::posted_events_served();
    }

    // The same for a port that is not open: the worker looked its device up for the next try to
    // open it and for the one after.
    bool tried_to_open_again() {
        const int before = device_lookups;
        return wait_until([&] { return device_lookups >= before + 2; }) && dovrel::test::posted_events_served();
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
    std::atomic<int> device_lookups{0};
    std::unique_ptr<service::WorkerThread<service::CommWorker>> thread;
};

} // namespace dovrel::gsm::test
