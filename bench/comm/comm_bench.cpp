// Latency from a new-message indication to the hand-over, and sends per minute, of the COMM worker
// on the in-process modem simulator with the real waits of the port loop. Prints the figures.

#include "bus/service_bus.h"
#include "bus/worker_thread.h"
#include "gsm/comm/modem_worker.h"
#include "testsupport/service_doubles.h"
#include "testsupport/wait_until.h"
#include "tools/modemsim/modem_sim.h"
#include "tools/modemsim/sim_control.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

using namespace dovrel;
using dovrel::test::wait_until;

namespace {

// A single GSM 7-bit DELIVER from +4712345678 saying "bench".
const std::string kPdu = "00040A91742143658700006221416100000005E2B27B8C06";

// Sorts its own copy. The median is element n/2, so for the 20 samples taken here it is index 10.
void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / double(ms.size());
    std::printf("%-36s n=%zu  median %.1f ms  mean %.1f ms  max %.1f ms\n", what, ms.size(), ms[ms.size() / 2], mean,
                ms.back());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    modemsim::ModemSim sim;
    std::string error;
    if (!sim.open(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    modemsim::SimControl control(sim);
    QObject main_object;
    test::RecordingMain main;
    test::RecordingDb db;
    service::ServiceBus bus(&main_object, &main);
    bus.attach_db(&db);
    const std::string device = sim.device_path();
    // The port-name resolver ignores its argument and always returns the simulator's device, so
    // COM1 reaches the simulated modem.
    service::WorkerThread<service::CommWorker> thread(
        "COMM", std::make_unique<gsm::comm::ModemWorker>(service::comm_services(bus), [device](int) { return device; }));
    bus.attach_comm(thread.worker());
    bus.setioport(service::PortConfiguration{"COM1", "19200,n,8,1,none", {}});
    // Each wait looks again after every event served (no pause): the latencies are a few milliseconds.
    const auto wait_for = [](auto condition, int timeout_ms) { return wait_until(condition, timeout_ms, 0); };
    // Nothing is measured until the worker reports the modem initialised. Up to 60 s are allowed
    // for that.
    if (!wait_for([&] { return main.statistics["isModemInitialized"] == 1; }, 60000)) {
        std::fprintf(stderr, "modem not initialised\n");
        return 1;
    }

    std::vector<double> cmti, cmt;
    for (int i = 0; i < 20; ++i) {
        // Stores the PDU first, so the +CMTI indication that follows points at a real message at
        // index 1.
        control.execute("store SM " + kPdu);
        // The count is taken before the injection, so any hand-over after it counts as the answer.
        std::size_t before = main.incoming.size();
        QElapsedTimer timer;
        timer.start();
        // The timer runs from the indication through the worker's read of the stored message to
        // the hand-over.
        control.execute("inject +CMTI: \"SM\",1");
        if (!wait_for([&] { return main.incoming.size() > before; }, 30000)) return 1;
        // Nanoseconds converted to milliseconds.
        cmti.push_back(double(timer.nsecsElapsed()) / 1e6);

        before = main.incoming.size();
        timer.restart();
        // kPdu has 48 hex digits, or 24 octets. Without its one-octet SMSC field that leaves 23,
        // the length given in the +CMT line.
        control.execute("inject +CMT: ,23|" + kPdu);
        if (!wait_for([&] { return main.incoming.size() > before; }, 30000)) return 1;
        cmt.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    report("+CMTI to hand-over", cmti);
    report("+CMT (direct PDU) to hand-over", cmt);

    // All 40 requests are queued at once, and the rate comes from the total time: 40 sends in 20 s
    // give 40 × 60 / 20 = 120 per minute.
    const std::size_t sends = 40;
    QElapsedTimer timer;
    timer.start();
    for (std::size_t i = 0; i < sends; ++i) {
        OutgoingRequest request = make_request("+4712345678", "message " + std::to_string(i));
        request.dbid = std::to_string(i);
        bus.push_sms(request);
    }
    // Waits up to ten minutes for every send to be confirmed to the database double, and fails on
    // timeout.
    if (!wait_for([&] { return db.confirmations.size() == sends; }, 600000)) return 1;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("%-36s %zu single-part sends in %.1f s: %.1f per minute\n", "queued sends", sends, seconds,
                double(sends) * 60.0 / seconds);
    // The worker is detached from the bus before bus and thread go out of scope.
    bus.detach_comm();
    return 0;
}
