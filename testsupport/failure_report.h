#pragma once
// What the processes of a failed test said. A scenario that fails while a service runs is read from
// the service's own words: its standard error (a refusal to start, a crash) and the last lines of its
// log (the error, the last step it took). A fixture names its processes and logs once; the report is
// printed by print_if_failed (from TearDown, once the processes are stopped) or else when it is
// destroyed: declared after the processes it watches, it goes before them.

#include <QString>

#include <string>
#include <vector>

class QProcess;

namespace dovrel::test {

class FailureReport {
public:
    FailureReport() = default;
    FailureReport(const FailureReport&) = delete;
    FailureReport& operator=(const FailureReport&) = delete;
    ~FailureReport();

    // A process (its standard error) and the log it writes; either may be left out (nullptr, "").
    void watch(std::string name, QProcess* process, std::string log_file = {});

    // When the running test has failed: prints each watched process's standard error and the last
    // lines of its log to standard error. Once the processes have ended, their whole standard error
    // has been read.
    void print_if_failed();

    static constexpr int kLogLines = 40;

private:
    struct Watched {
        std::string name;
        QProcess* process;
        std::string log_file;
    };
    std::vector<Watched> m_watched;
    bool m_printed = false;
};

// The last lines of a text file (all of it when it is shorter).
std::string tail_of_file(const std::string& path, int lines);

} // namespace dovrel::test
