#pragma once
// The COMM thread's worker: owns the serial port, opens, initialises, polls and recovers it, turns
// indications into records for the main thread, and sends the outgoing queue with confirmations.
//
// The port loop is a state machine on one timer: every wait (the pause after opening, the poll
// interval, the recovery waits) returns to the thread's event loop, so requests and configuration
// changes are taken at any time. The AT commands themselves wait inside the engine.

#include "bus/outgoing_diverter.h"
#include "bus/outgoing_journal.h"
#include "bus/worker_services.h"
#include "bus/workers.h"
#include "gsm/at/at_engine.h"
#include "gsm/at/at_timings.h"
#include "gsm/comm/incoming_journal.h"
#include "gsm/comm/incoming_pool.h"
#include "gsm/comm/port_device.h"
#include "gsm/comm/send_queue.h"
#include "gsm/comm/unsolicited_lines.h"
#include "gsm/modem/modem_ops.h"
#include "gsm/pdu/reference_counter.h"
#include "platform/device_lock.h"
#include "runtime/settings_table.h"

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QSerialPort;

namespace dovrel::gsm::comm {

struct ModemWorkerOptions {
    AtTimings timings;
    PoolLimits pool;
    // Makes the path that takes requests instead of the modem (the HTTP gateway); called once, in the
    // COMM thread, so the diverter lives there. None: every request goes to the modem.
    std::function<std::shared_ptr<service::OutgoingDiverter>()> make_diverter;
    // Where received messages are kept until their rule run has ended; empty: nowhere.
    std::string incoming_journal_dir;
    // Where accepted requests are kept until confirmed; the worker finishes them and, at its start,
    // queues what an earlier process left. None: nothing is recovered.
    std::shared_ptr<const service::OutgoingJournal> outgoing_journal;
};

class ModemWorker : public service::CommWorker {
public:
    ModemWorker(service::CommServices services, DeviceResolver device_of, ModemWorkerOptions options = {});
    ~ModemWorker() override;

    void setioport(const service::PortConfiguration& config) override;
    void push_sms(const OutgoingRequest& request) override;
    void cancel_by_key(const std::string& key, const std::string& value) override;
    void hold_reception(bool hold) override;
    void stop_sending(service::StopReport report) override;

private:
    enum class Wait { None, Timed, Pause };

    // Waits ms, then runs next. A timed wait ends early on a wake-up; a pause does not.
    void wait_then(Wait kind, int ms, void (ModemWorker::*next)());
    void wake();

    void open_step();
    void initialise();
    void run_cycle();
    void poll();
    void recover();
    void recovery_release();
    void end_loop();
    // The port's modem stops or starts working: not yet initialised (from the loop's start), or
    // recovering after a failure, until an initialisation succeeds.
    void modem_lost();
    void modem_found();
    // The port has been without a working modem for the limit: the spool table's requests that were
    // never written to the modem leave the queue, and their rows go back to the table (the DB thread).
    void away_limit_passed();

    Status set_up_indications();
    void hang_up_if_pending();
    void send_queue();
    bool reception_due() const;
    Status list_into_pool(bool read_messages);
    // The listings of a poll; false when one failed (the port is recovered).
    bool take_from_sim();
    bool journal_takes_records();
    void add_and_deliver(pdu::PduRecord record);
    void add_to_pool(pdu::PduRecord record, std::vector<std::string> journal_entries);
    Status keep_listed(std::vector<IncomingRecord>& records, int state);
    // At the first configuration: what earlier processes took on and did not finish.
    void recover_journals();
    void deliver();
    void confirm(const OutgoingRequest& request, SendStatus status);
    // While stopping: what is still being sent, or the empty list once the loop has ended and nothing is.
    void report_stop();
    void set_queue_statistic();
    void close_channel();
    // A check button of the General page.
    bool setting(const settings::PageField& field) const;
    // The configuration's line parameters, or the fallback (said once) when they cannot be read.
    std::string line_parameters();

    service::CommServices m_services;
    DeviceResolver m_device_of;
    ModemWorkerOptions m_options;
    std::shared_ptr<service::OutgoingDiverter> m_diverter;
    LogFn m_log;

    QTimer m_timer;
    Wait m_wait = Wait::None;
    void (ModemWorker::*m_next)() = nullptr;
    bool m_wake_latched = false;

    service::PortConfiguration m_config;
    std::optional<std::string> m_running;  // the configuration the open port was set up with
    bool m_loop_started = false;
    bool m_loop_ended = false;
    std::string m_device;
    std::string m_bad_line_logged;  // the bad line parameters already reported

    // Made in the COMM thread itself: the engine's timers must belong to the thread that runs them.
    void make_link();
    std::unique_ptr<AtEngine> m_engine;
    std::unique_ptr<ModemOps> m_ops;
    std::unique_ptr<QSerialPort> m_port;
    // Held exactly while the channel is open: a second process cannot take the modem, and a
    // recovery's close is the device's last close (the line hangs up, a USB modem that resets
    // gets its old name back).
    platform::DeviceLock m_device_lock;
    UnsolicitedLines m_unsolicited;
    IncomingPool m_pool;
    std::unique_ptr<IncomingJournal> m_incoming_journal;
    std::map<std::string, std::vector<std::string>> m_journal_of;  // pool record number -> its records
    std::vector<pdu::PduRecord> m_listed;  // decoded during the current listing
    pdu::ReferenceCounter m_references;
    SendQueue m_queue;
    bool m_must_hangup = false;
    bool m_reception_held = false;  // no rule table yet: the SIM keeps its messages
    // Runs while the port has no working modem; at its end the table's rows are given back, and
    // until the modem works again every table row that arrives is given back at once.
    QTimer m_away_timer;
    bool m_away_too_long = false;
    // A send found the modem answering nothing at all: the port is recovered before the next send.
    bool m_modem_hung = false;
    std::optional<std::string> m_silenced_request;  // the request put back after it silenced the modem
    // The orderly stop: no request is taken from the queue and the SIM is not listed any more; the
    // send in progress (and what the gateway has) is waited for.
    bool m_stopping = false;
    service::StopReport m_stop_report;
    std::optional<OutgoingRequest> m_sending;                // the request the modem is being given
    std::map<std::uint64_t, OutgoingRequest> m_with_gateway;  // handed to the gateway, no answer yet
    std::uint64_t m_gateway_sends = 0;
    // Reception is interleaved with sending: a long queue stops for a listing when the modem announced
    // a message or when the last listing is a poll interval old.
    bool m_incoming_announced = false;
    // A listed message whose journal record could not be written stays on the SIM, already marked
    // read by its listing: its hex is remembered so that the read messages are listed for it (and only
    // it) once the journal takes records again. Until then the SIM is not listed at all, so what
    // arrives meanwhile stays unread.
    bool m_journal_failing = false;
    std::set<std::string> m_left_on_sim;
    bool m_taking_left_only = false;  // the read listing is for those alone
    std::chrono::steady_clock::time_point m_last_listing;
};

} // namespace dovrel::gsm::comm
