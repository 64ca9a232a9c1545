/*
 * Finds the process that holds a flock on a file, so that a refusal can name it. lock_holder_text
 * stats the path for its device and inode, flock_holder looks for a FLOCK line of /proc/locks on
 * that id and gives its pid, and command_line_of reads that pid's /proc/<pid>/cmdline and joins
 * its arguments with spaces. A failure at any step gives an empty text.
 */
#include "platform/lock_holder.h"

#include "platform/file_util.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace dovrel::platform {

namespace {

constexpr std::size_t kProcFileLimit = 1024 * 1024;

// The pid of a FLOCK entry of /proc/locks on the file "<major>:<minor>:<inode>", or 0.
long flock_holder(const struct stat& file) {
    auto locks = read_file_limited("/proc/locks", kProcFileLimit);
    if (!locks) return 0;
    char wanted[64];
    // The id matches the /proc/locks form: major and minor as at least two hex digits, inode in
    // decimal, so device 0:5 with inode 7 gives "00:05:7".
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(file.st_dev), minor(file.st_dev),
                  static_cast<unsigned long long>(file.st_ino));
    std::istringstream lines(*locks);
    std::string line;
    while (std::getline(lines, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:05:7 0 EOF"; a waiter's line has "->" after the number.
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, id;
        fields >> number >> kind;
        // Skipping the arrow of a waiter's line keeps the later fields in the same columns as on a
        // holder's line.
        if (kind == "->") fields >> kind;
        fields >> mode >> access >> pid >> id;
        if (kind == "FLOCK" && id == wanted) return std::strtol(pid.c_str(), nullptr, 10);
    }
    return 0;
}

std::string command_line_of(long pid) {
    auto raw = read_file_limited("/proc/" + std::to_string(pid) + "/cmdline", 4096);
    if (!raw) return {};
    std::string text = *raw;
    while (!text.empty() && text.back() == '\0') text.pop_back();
    for (char& c : text) {
        if (c == '\0') c = ' ';
    }
    return text;
}

} // namespace

std::string lock_holder_text(const std::string& path) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) return {};
    const long pid = flock_holder(file);
    // A missing line, an unreadable /proc/locks or an unparsable pid all give 0.
    if (pid <= 0) return {};
    const std::string command = command_line_of(pid);
    return "pid " + std::to_string(pid) + (command.empty() ? std::string() : ": " + command);
}

} // namespace dovrel::platform
