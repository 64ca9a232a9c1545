#include "gsm/tests/sim_port.h"

#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace dovrel::gsm::test {

LogFn RecordingLog::sink() {
    return [this](const std::string& topic, const std::string& text) {
        if (dovrel::test::verbose()) {
            std::fprintf(stderr, "<%s> %s\n", topic.c_str(), text.c_str());
        }
        m_lines.push_back({topic, text});
    };
}

std::vector<std::string> RecordingLog::texts(const std::string& topic) const {
    std::vector<std::string> out;
    for (const auto& line : m_lines) {
        if (line.topic == topic) {
            out.push_back(line.text);
        }
    }
    return out;
}

bool RecordingLog::contains(const std::string& needle) const {
    for (const auto& line : m_lines) {
        if (line.text.find(needle) != std::string::npos) {
            return true;
        }
    }
    return false;
}

AtTimings fast_timings() {
    AtTimings t = AtTimings{}.scaled_down(20);
    // After a time-out the engine waits for the line to go quiet before its next command. The simulator's
    // answer to what the engine sent last (OK to the ESC that ends a PDU entry) took over 50 ms on a busy
    // machine, and then became the next command's answer.
    t.drain_quiet_ms = 250;
    // Rows go back to their table only where a test asks for it: a recovery on a busy machine must not
    // give away what a test expects the port to send.
    t.away_limit_ms = AtTimings{}.away_limit_ms;
    return t;
}

SimPort::SimPort() : m_sim(std::make_unique<modemsim::ModemSim>()) {
    std::string error;
    if (!m_sim->open(&error)) {
        ADD_FAILURE() << error;
        return;
    }
    m_control = std::make_unique<modemsim::SimControl>(*m_sim);
    m_port = std::make_unique<QSerialPort>(QString::fromStdString(m_sim->device_path()));
    if (!m_port->open(QIODevice::ReadWrite)) {
        ADD_FAILURE() << "cannot open " << m_sim->device_path() << ": " << m_port->errorString().toStdString();
    }
}

std::vector<std::string> SimPort::control(const std::string& line) {
    auto out = m_control->execute(line);
    EXPECT_EQ(out.back(), "OK") << line;
    out.pop_back();
    return out;
}

} // namespace dovrel::gsm::test
