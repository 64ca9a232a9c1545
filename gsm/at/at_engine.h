#pragma once
// Runs a dialogue with a modem over one open channel (a QSerialPort, or any QIODevice in tests):
// writes a command, collects the lines of its answer until a final result code arrives or the line
// stays silent too long, and offers every received line to an unsolicited-line handler first.
//
// A command waits in a nested event loop, so the owning thread keeps taking work (new requests,
// indications) while the modem answers. Only one command runs at a time; the handler must not issue
// commands. The engine never opens the channel, and closes it only when the device has failed or
// hung up (a failed serial port otherwise reports its error in a busy loop).

#include "gsm/at/at_result.h"
#include "gsm/at/at_timings.h"
#include "gsm/at/line_framer.h"
#include "runtime/log_sink.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <string>

class QEventLoop;
class QIODevice;

namespace dovrel::gsm {

class AtEngine : public QObject {
    Q_OBJECT
public:
    // Returns true when it consumed the line (a new-message indication, a caller id, a PDU).
    using UnsolicitedHandler = std::function<bool(const std::string& line)>;

    // log gets topics "input" (every non-empty line received, "<ERR> ..." on a read failure) and
    // "output" (every command written); the SIM PIN is never shown.
    AtEngine(LogFn log, AtTimings timings, QObject* parent = nullptr);
    ~AtEngine() override;

    // Attaches to an open channel and resets: no time-outs (default 0), no data, no pending failure.
    void manage(QIODevice* device, UnsolicitedHandler handler = {});
    // Detaches from the channel (before the owner closes it).
    void release();

    // The time-out of commands that name none; 0 waits for a final result for ever.
    void set_default_timeout(int ms) { m_default_timeout = ms; }
    int default_timeout() const { return m_default_timeout; }
    const AtTimings& timings() const { return m_timings; }

    // Writes "AT" + command + CR and waits for the final result. timeout_ms 0 = the default.
    AtResult atcmd(const std::string& command, int timeout_ms = 0);
    // AT+CMGS style: after the command, waits for a partial line matching the glob expect (the
    // "> " prompt), pauses prompt_delay_ms, then writes send as it is (no CR).
    AtResult atcmd_prompt(const std::string& command, const std::string& send, int timeout_ms = 0,
                          const std::string& expect = "*>*");

    // Pauses the thread without processing any events.
    void delay(int ms) const;
    // Pauses while the channel is read: unsolicited lines reach the handler meanwhile.
    void pause_reading(int ms);
    bool manages(const QIODevice* device) const;

    // Writes ESC and waits until the line is quiet: a modem left in PDU entry (a previous process
    // ended between AT+CMGS and its PDU, or a send timed out) drops the entry and answers commands
    // again. Harmless in command mode. False when the channel cannot be written.
    bool cancel_entry();

    // The last command ended by its time-out with nothing at all received since its last write
    // (the command line, or the PDU after the prompt): the modem is not answering any more.
    bool went_silent() const { return m_went_silent; }

    // Ends the wait in progress as a failure ("INTERRUPTED ERROR") and refuses every later command
    // without writing it ("STOPPED ERROR") until the next manage(). The same happens by itself when
    // the thread is asked to end (QThread::requestInterruption) or quits during a wait: a command
    // whose answer was cut off never counts as answered, and nothing more reaches the modem.
    void stop();
    bool stopped() const;

    // Set once the device failed, hung up or ended; every command then fails at once with it.
    bool port_failed() const { return !m_port_failure.empty(); }
    const std::string& port_failure() const { return m_port_failure; }

Q_SIGNALS:
    // The device failed, hung up or reached end of file: the owner should close and reopen it.
    void port_failed_signal(const QString& reason);

private:
    AtResult run(const std::string& command, int timeout_ms, const std::string& expect, const std::string& send);
    void on_ready_read();
    void on_silence();
    void take_octet(char c);
    void route_line(const std::string& line);
    void fail_port(const std::string& reason);
    bool write_raw(const std::string& octets);
    void drain_late_lines();
    void finish(std::optional<AtError> error);
    void log(const char* topic, const std::string& text) const;
    bool waiting() const { return m_busy && !m_done; }

    LogFn m_log;
    AtTimings m_timings;
    QPointer<QIODevice> m_device;
    UnsolicitedHandler m_handler;
    LineFramer m_framer;
    QTimer m_watchdog;
    QTimer m_quiet;              // drain: the line has been silent long enough
    QTimer m_drain_limit;        // drain: give up on a line that never goes quiet

    int m_default_timeout = 0;
    int m_timeout = 0;           // of the command in progress; 0 when idle
    bool m_busy = false;
    bool m_done = false;
    std::optional<AtError> m_result;
    std::vector<std::string> m_data;
    std::string m_expect;        // glob of the awaited prompt; empty when none
    std::string m_send;          // written when the prompt arrives
    bool m_in_prompt_mode = false;
    bool m_drain_needed = false; // a command timed out: its late answer must not become the next one's
    bool m_draining = false;
    bool m_stopped = false;
    bool m_heard = false;        // octets arrived since the last write of the command in progress
    bool m_went_silent = false;
    QEventLoop* m_loop = nullptr;
    std::string m_port_failure;
};

} // namespace dovrel::gsm
