#include "gsm/at/at_engine.h"

#include "gsm/at/at_log_text.h"
#include "runtime/tcl_values.h"

#include <QEventLoop>
#include <QIODevice>
#include <QSerialPort>
#include <QThread>

namespace dovrel::gsm {

namespace {
constexpr qint64 read_chunk = 4096;
constexpr char escape = 27;
} // namespace

AtEngine::AtEngine(LogFn log, AtTimings timings, QObject* parent)
    : QObject(parent), m_log(std::move(log)), m_timings(timings) {
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, &AtEngine::on_silence);
    m_quiet.setSingleShot(true);
    m_drain_limit.setSingleShot(true);
    auto end_drain = [this] {
        if (m_draining && m_loop) {
            m_loop->quit();
        }
    };
    connect(&m_quiet, &QTimer::timeout, this, end_drain);
    connect(&m_drain_limit, &QTimer::timeout, this, end_drain);
}

AtEngine::~AtEngine() { release(); }

void AtEngine::manage(QIODevice* device, UnsolicitedHandler handler) {
    release();
    m_device = device;
    m_handler = std::move(handler);
    m_framer.clear_partial();
    m_timeout = 0;
    m_default_timeout = 0;
    m_data.clear();
    m_result.reset();
    m_expect.clear();
    m_send.clear();
    m_drain_needed = false;
    m_port_failure.clear();
    m_stopped = false;
    m_went_silent = false;
    if (!device) {
        return;
    }
    connect(device, &QIODevice::readyRead, this, &AtEngine::on_ready_read);
    connect(device, &QIODevice::readChannelFinished, this, [this] { fail_port("end of file"); });
    if (auto* port = qobject_cast<QSerialPort*>(device)) {
        connect(port, &QSerialPort::errorOccurred, this, [this, port](QSerialPort::SerialPortError error) {
            // A hung-up or vanished device shows as a read or resource error, again and again.
            if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError
                || error == QSerialPort::WriteError) {
                fail_port(port->errorString().toStdString());
            }
        });
    }
    if (device->bytesAvailable() > 0) {
        QMetaObject::invokeMethod(this, &AtEngine::on_ready_read, Qt::QueuedConnection);
    }
}

void AtEngine::release() {
    if (m_device) {
        disconnect(m_device, nullptr, this, nullptr);
    }
    m_device = nullptr;
}

void AtEngine::stop() {
    m_stopped = true;
    if (m_busy) {
        finish(interrupted_error());
    } else if (m_draining && m_loop) {
        m_loop->quit();
    }
}

bool AtEngine::stopped() const { return m_stopped || QThread::currentThread()->isInterruptionRequested(); }

AtResult AtEngine::atcmd(const std::string& command, int timeout_ms) {
    return run(command, timeout_ms, {}, {});
}

AtResult AtEngine::atcmd_prompt(const std::string& command, const std::string& send, int timeout_ms,
                                const std::string& expect) {
    return run(command, timeout_ms, expect, send);
}

void AtEngine::delay(int ms) const {
    if (ms > 0) {
        QThread::msleep(static_cast<unsigned long>(ms));
    }
}

bool AtEngine::manages(const QIODevice* device) const {
    return device && m_device.data() == device;
}

void AtEngine::pause_reading(int ms) {
    if (ms <= 0) {
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

AtResult AtEngine::run(const std::string& command, int timeout_ms, const std::string& expect,
                       const std::string& send) {
    if (!m_device) {
        return AtResult({}, port_failure_error("no channel"));
    }
    if (port_failed()) {
        return AtResult({}, port_failure_error(m_port_failure));
    }
    if (stopped()) {
        return AtResult({}, stopped_error());
    }
    if (m_busy || m_draining) {
        // Called from work that ran during another command's wait: the modem answers one at a time.
        AtError busy;
        busy.line = "BUSY ERROR: a command is in progress";
        return AtResult({}, busy);
    }
    if (m_drain_needed) {
        drain_late_lines();
        if (port_failed()) {
            return AtResult({}, port_failure_error(m_port_failure));
        }
        if (stopped()) {
            return AtResult({}, stopped_error());
        }
    }
    int timeout = timeout_ms != 0 ? timeout_ms : m_default_timeout;
    m_went_silent = false;
    m_data.clear();
    m_result.reset();
    m_done = false;
    m_timeout = timeout;
    m_expect = expect;
    m_send = send;
    m_in_prompt_mode = !expect.empty();
    m_busy = true;
    if (timeout > 0) {
        m_watchdog.start(timeout);
    }
    const std::string line = "AT" + command;
    bool written = write_raw(line + "\r");
    log("output", line);
    if (!written) {
        fail_port(m_device ? m_device->errorString().toStdString() : std::string("channel gone"));
    }
    if (!m_done) {
        QEventLoop loop;
        m_loop = &loop;
        loop.exec();
        m_loop = nullptr;
    }
    if (!m_done) {
        // The loop ended without a final result: the thread is quitting. Whatever arrived so far is
        // no complete answer, and nothing more may be written to the modem.
        m_stopped = true;
        m_result = interrupted_error();
        m_done = true;
    }
    m_watchdog.stop();
    m_busy = false;
    m_timeout = 0;
    m_expect.clear();
    m_send.clear();
    if (m_result && m_result->kind == AtError::Kind::Timeout) {
        m_went_silent = !m_heard;
        // The modem may still sit in PDU entry or answer late: cancel the entry and make the next
        // command wait until the line is quiet, so a late result never answers the wrong command.
        if (m_in_prompt_mode && write_raw(std::string(1, escape))) {
            log("output", std::string(1, escape));
        }
        m_drain_needed = true;
    }
    m_in_prompt_mode = false;
    std::vector<std::string> data;
    data.swap(m_data);
    return AtResult(std::move(data), std::move(m_result));
}

void AtEngine::finish(std::optional<AtError> error) {
    if (!m_busy || m_done) {
        return;
    }
    m_result = std::move(error);
    m_done = true;
    if (m_loop) {
        m_loop->quit();
    }
}

void AtEngine::on_silence() {
    if (m_busy) {
        finish(timeout_error());
    }
}

void AtEngine::on_ready_read() {
    if (!m_device) {
        return;
    }
    m_heard = true;
    if (m_busy && m_timeout > 0) {
        // The time-out limits silence, not the whole command: a long listing never times out.
        m_watchdog.start(m_timeout);
    }
    if (m_draining) {
        m_quiet.start(m_timings.drain_quiet_ms);
    }
    while (m_device && m_device->bytesAvailable() > 0 && !port_failed()) {
        QByteArray chunk = m_device->read(read_chunk);
        if (chunk.isEmpty()) {
            break;
        }
        for (char c : chunk) {
            take_octet(c);
        }
    }
}

void AtEngine::take_octet(char c) {
    if (auto line = m_framer.push(c)) {
        route_line(*line);
        return;
    }
    if (!waiting() || m_expect.empty() || !tcl::glob_match(m_expect, m_framer.partial())) {
        return;
    }
    m_framer.clear_partial();
    m_expect.clear();
    delay(m_timings.prompt_delay_ms);
    if (!write_raw(m_send)) {
        fail_port(m_device ? m_device->errorString().toStdString() : std::string("channel gone"));
    }
}

void AtEngine::route_line(const std::string& line) {
    log("input", line);
    if (m_handler && m_handler(line)) {
        return;
    }
    if (!waiting()) {
        // Nothing waits for it: a late answer, an indication nobody took, or a line that came in
        // the same read as the final result of the command before.
        return;
    }
    if (is_final_result(line)) {
        finish(parse_final_result(line));
    } else {
        m_data.push_back(line);
    }
}

void AtEngine::fail_port(const std::string& reason) {
    if (port_failed()) {
        return;
    }
    m_port_failure = reason.empty() ? std::string("device failed") : reason;
    log("input", "<ERR> " + m_port_failure);
    m_watchdog.stop();
    finish(port_failure_error(m_port_failure));
    if (m_draining && m_loop) {
        m_loop->quit();
    }
    // Stop listening: a hung-up device keeps reporting the same error. A serial port even does so
    // from its own read notifier thousands of times a second until it is closed, so close it once
    // control is back in the event loop (closing inside its own error signal is not safe).
    if (m_device) {
        disconnect(m_device, nullptr, this, nullptr);
        if (auto* port = qobject_cast<QSerialPort*>(m_device.data())) {
            QMetaObject::invokeMethod(port, [port] { port->close(); }, Qt::QueuedConnection);
        }
    }
    Q_EMIT port_failed_signal(QString::fromStdString(m_port_failure));
}

bool AtEngine::write_raw(const std::string& octets) {
    if (!m_device || !m_device->isWritable()) {
        return false;
    }
    m_heard = false;
    qint64 n = m_device->write(octets.data(), static_cast<qint64>(octets.size()));
    if (n != static_cast<qint64>(octets.size())) {
        return false;
    }
    if (auto* port = qobject_cast<QSerialPort*>(m_device.data())) {
        port->flush();
    }
    return true;
}

bool AtEngine::cancel_entry() {
    if (!m_device || port_failed() || stopped() || m_busy || m_draining) {
        return false;
    }
    const bool written = write_raw(std::string(1, escape));
    if (written) {
        log("output", std::string(1, escape));
    }
    // Whatever the modem still says (the entry's "OK", an old answer) belongs to no command.
    drain_late_lines();
    return written;
}

void AtEngine::drain_late_lines() {
    m_drain_needed = false;
    m_draining = true;
    QEventLoop loop;
    m_loop = &loop;
    m_quiet.start(m_timings.drain_quiet_ms);
    m_drain_limit.start(m_timings.drain_limit_ms);
    loop.exec();
    m_loop = nullptr;
    m_quiet.stop();
    m_drain_limit.stop();
    m_draining = false;
}

void AtEngine::log(const char* topic, const std::string& text) const {
    if (m_log) {
        m_log(topic, at_log_text(text));
    }
}

} // namespace dovrel::gsm
