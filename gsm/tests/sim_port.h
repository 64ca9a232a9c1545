#pragma once
// Test fixture pieces: an in-process modem simulator, a QSerialPort on its pseudo-terminal, and a
// log that keeps every line the modem link writes.

#include "gsm/at/at_timings.h"
#include "runtime/log_sink.h"
#include "tools/modemsim/modem_sim.h"
#include "tools/modemsim/sim_control.h"

#include <QSerialPort>

#include <memory>
#include <string>
#include <vector>

namespace dovrel::gsm::test {

struct LogLine {
    std::string topic;
    std::string text;
};

class RecordingLog {
public:
    LogFn sink();
    const std::vector<LogLine>& lines() const { return m_lines; }
    std::vector<std::string> texts(const std::string& topic) const;
    bool contains(const std::string& needle) const;
    void clear() { m_lines.clear(); }

private:
    std::vector<LogLine> m_lines;
};

// Waits short enough for a fast suite, long enough for a loaded 2-core machine.
AtTimings fast_timings();

class SimPort {
public:
    SimPort();
    modemsim::ModemSim& sim() { return *m_sim; }
    QSerialPort& port() { return *m_port; }
    // Runs a control-language command on the simulator; the answer lines without the final "OK".
    std::vector<std::string> control(const std::string& line);
    // Commands the simulator received since the last clear.
    std::vector<std::string> dialogue() const { return m_sim->received(); }

private:
    std::unique_ptr<modemsim::ModemSim> m_sim;
    std::unique_ptr<modemsim::SimControl> m_control;
    std::unique_ptr<QSerialPort> m_port;
};

} // namespace dovrel::gsm::test
