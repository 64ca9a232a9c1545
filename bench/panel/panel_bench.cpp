// Prints its figures one per line. Run with QT_QPA_PLATFORM=offscreen (bench/run does).

#include "panel/log_follower.h"
#include "panel/log_lines_view.h"
#include "panel/log_viewer.h"
#include "panel/password_record.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace dovrel::panel;
using Clock = std::chrono::steady_clock;

namespace {

// Elapsed time in milliseconds, as a fraction.
double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Reads the resident set size in KiB from Linux's /proc/self/status. stol skips the spaces after
// "VmRSS:" and stops at " kB". Gives 0 when the file or the line is missing.
long rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

void password_check() {
    auto record = make_password_record("a password of some length");
    // Prints nothing when the record cannot be made.
    if (!record) return;
    std::vector<double> runs;
    for (int i = 0; i < 7; ++i) {
        const auto start = Clock::now();
        if (!password_matches(*record, "a password of some length")) std::printf("password check failed\n");
        runs.push_back(ms_since(start));
    }
    // Seven runs, so the median is the fourth run after sorting.
    std::sort(runs.begin(), runs.end());
    std::printf("password check (PBKDF2-HMAC-SHA-256, %u iterations): median %.0f ms, min %.0f ms, max %.0f ms\n",
                kPasswordIterations, runs[runs.size() / 2], runs.front(), runs.back());
}

void log_viewer(const QString& folder) {
    const std::string path = folder.toStdString() + "/sessionCOM1.log";
    {
        std::ofstream out(path, std::ios::binary);
        const char* topics[] = {"STATUS", "COMM-INPUT", "COMM-OUTPUT", "IO-SENSE", "ACTION", "LOG"};
        char line[128];
        // 500,000 lines of 100 bytes make the 50,000,000-byte file reported as 50 MB below.
        // Minutes are (i/60)%60 and seconds are i%60.
        for (int i = 0; i < 500000; ++i) {
            // 100 bytes a line with "\r\n", as the service writes them.
            const int n = std::snprintf(line, sizeof line, "2026-12-14 10:%02d:%02d <%s> message number %07d ", (i / 60) % 60,
                                        i % 60, topics[i % 6], i);
            std::string text(line, static_cast<std::size_t>(n));
            // Pads with 'x' (or cuts) to 98 bytes, so each line with "\r\n" is exactly 100.
            text.resize(98, 'x');
            out << text << "\r\n";
        }
    }
    {
        // Times the parts separately with standalone objects: one poll reads the whole file, then
        // a fresh view indexes and colours its lines.
        const auto start = Clock::now();
        LogFollower follower;
        follower.set_file(path);
        LogPoll poll;
        (void)follower.poll(poll);
        const double read = ms_since(start);
        const auto shown_at = Clock::now();
        LogLinesView view;
        view.append_lines(poll.lines);
        std::printf("log viewer parts: reading %.0f ms, indexing and colouring %.0f ms\n", read, ms_since(shown_at));
    }
    LogViewer viewer;
    viewer.resize(800, 600);
    // Resident memory is sampled just before view() and just after the first paint. The growth in
    // KiB is shown in MiB and as a ratio to the file's 50e6 bytes.
    const long rss_before = rss_kib();
    const auto start = Clock::now();
    viewer.view(QStringLiteral("Session Log: COM1, Desktop"), QString::fromStdString(path));
    QApplication::processEvents();  // the first paint
    const double shown = ms_since(start);
    const long rss_after = rss_kib();
    std::printf("log viewer: 50 MB / %d lines shown in %.0f ms; memory growth %.1f MiB (%.2fx the file)\n",
                viewer.lines()->line_count(), shown, (rss_after - rss_before) / 1024.0,
                (rss_after - rss_before) * 1024.0 / 50e6);

    // The change in bytes_read shows how much content a poll reads when the file has not changed.
    const auto read_before = viewer.follower().bytes_read();
    const auto idle = Clock::now();
    viewer.poll();
    std::printf("log viewer: a poll with nothing new: %.3f ms, %llu bytes of content read\n", ms_since(idle),
                static_cast<unsigned long long>(viewer.follower().bytes_read() - read_before));

    std::string appended;
    for (int i = 0; i < 1000; ++i) appended += "2026-12-14 11:00:00 <LOG> appended line " + std::to_string(i) + "\r\n";
    // The temporary stream is closed at the end of this statement, so the 1,000 lines are in the
    // file before the poll.
    std::ofstream(path, std::ios::app | std::ios::binary) << appended;
    const auto read_mid = viewer.follower().bytes_read();
    const auto busy = Clock::now();
    viewer.poll();
    std::printf("log viewer: a poll after %zu bytes appended: %.2f ms, %llu bytes read\n", appended.size(), ms_since(busy),
                static_cast<unsigned long long>(viewer.follower().bytes_read() - read_mid));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The password check needs no window and runs first.
    password_check();
    // The log file lives in this folder, which is removed when main returns.
    QTemporaryDir folder;
    log_viewer(folder.path());
    return 0;
}
