#pragma once
// The steps of a long scenario on standard error, each with the time since the scenario began, so
// that a run cut off by its time limit names the step it was on, and a slow run shows where the time went.

#include <QElapsedTimer>

#include <cstdio>
#include <string>

namespace dovrel::test {

class StepLog {
public:
    StepLog() { m_clock.start(); }

    // "[step 12.3 s] the service started": one line, written at once.
    void operator()(const char* step) const {
        std::fprintf(stderr, "[step %6.1f s] %s\n", static_cast<double>(m_clock.elapsed()) / 1000.0, step);
        std::fflush(stderr);
    }
    void operator()(const std::string& step) const { (*this)(step.c_str()); }

private:
    QElapsedTimer m_clock;
};

} // namespace dovrel::test
