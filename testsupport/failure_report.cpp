/*
 * Collects named processes and log files and, when the running gtest test has failed, prints to
 * standard error what each process wrote and the last kLogLines lines of each log. m_printed makes
 * print_if_failed() print at most once, so an explicit call followed by destruction gives a single
 * report.
 */
#include "testsupport/failure_report.h"

#include "testsupport/scratch_env.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <iostream>

namespace dovrel::test {

void FailureReport::watch(std::string name, QProcess* process, std::string log_file) {
    m_watched.push_back({std::move(name), process, std::move(log_file)});
}

FailureReport::~FailureReport() { print_if_failed(); }

void FailureReport::print_if_failed() {
    if (m_printed || !testing::Test::HasFailure()) return;
    m_printed = true;
    for (const Watched& watched : m_watched) {
        if (watched.process && !watched.process->isOpen()) {
            std::cerr << "--- " << watched.name << ": not started ---\n";
        } else if (watched.process) {
            // A process whose channels are merged has its standard error in its output.
            const bool merged = watched.process->processChannelMode() == QProcess::MergedChannels;
            const std::string error = (merged ? watched.process->readAllStandardOutput()
                                              : watched.process->readAllStandardError()).toStdString();
            std::cerr << "--- " << watched.name << (merged ? ": standard output and error" : ": standard error")
                      << (error.empty() ? " (empty)" : "") << " ---\n" << error;
            // Keeps the next heading on a line of its own when the output lacks a final newline.
            if (!error.empty() && error.back() != '\n') std::cerr << '\n';
        }
        if (!watched.log_file.empty()) {
            const std::string tail = tail_of_file(watched.log_file, kLogLines);
            std::cerr << "--- " << watched.name << ": last lines of " << watched.log_file
                      << (tail.empty() ? " (empty or missing)" : "") << " ---\n" << tail;
            if (!tail.empty() && tail.back() != '\n') std::cerr << '\n';
        }
    }
    std::cerr.flush();
}

std::string tail_of_file(const std::string& path, int lines) {
    const std::string text = read_text_file(path);
    std::size_t start = text.size();
    // A last line's own newline does not count as the start of another line.
    if (start > 0 && text[start - 1] == '\n') --start;
    for (int found = 0; start > 0; --start) {
        if (text[start - 1] == '\n' && ++found == lines) break;
    }
    return text.substr(start);
}

} // namespace dovrel::test
