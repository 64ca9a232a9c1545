#pragma once
// Follows a log file that another process writes line by line: the whole file at the first poll, then
// only what was appended. A poll notices that the file was emptied (a new start of the service), cut
// shorter, replaced by another file, or written again from its start (the service's size limit): it
// then starts over from the top. A last line without its line end is reported as far as it goes, and
// again, whole, when its end arrives.
// A poll when the file's size, time and identity are unchanged reads no content.

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace dovrel::panel {

struct LogPoll {
    bool restarted = false;  // what was shown before no longer stands: clear it first
    bool read = false;       // the file was read: lines and partial replace the partial line shown
    QByteArray lines;        // complete lines (without "\r"), each ending with "\n"
    QByteArray partial;      // the last line so far when its end has not arrived yet
};

class LogFollower {
public:
    LogFollower() = default;
    ~LogFollower();
    LogFollower(const LogFollower&) = delete;
    LogFollower& operator=(const LogFollower&) = delete;

    // Follow another file from its start at the next poll (nothing happens when it is the same one).
    void set_file(const std::string& path);
    const std::string& file() const { return m_path; }

    // An error text when the file cannot be opened or read (the next poll tries again).
    std::optional<std::string> poll(LogPoll& out);

    // Bytes of file content read so far (for tests and the benchmark).
    std::uint64_t bytes_read() const { return m_bytes_read; }

private:
    struct Mark {
        std::uint64_t start = 0;  // where the line starts
        QByteArray text;          // the line with its line end
    };
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        std::uint64_t size = 0;
        std::int64_t mtime_ns = 0;
        bool operator==(const Identity&) const = default;
    };

    void close();
    bool still_there(const Mark& mark);
    std::optional<std::string> read_to_end(LogPoll& out);
    QByteArray read_at(std::uint64_t offset, std::size_t count);

    std::string m_path;
    int m_fd = -1;
    std::uint64_t m_end = 0;  // end of the last complete line shown
    std::optional<Mark> m_first;
    std::optional<Mark> m_last;
    std::optional<Identity> m_seen;
    std::uint64_t m_bytes_read = 0;
    bool m_pending_restart = false;
};

} // namespace dovrel::panel
