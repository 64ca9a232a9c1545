#pragma once
// The port's log file and status line. Only the main thread writes them; other threads reach it
// through queued LOG messages.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dovrel::service {

class ServiceLog {
public:
    // Called for every STATUS entry with its message on one line (one_line_text); it shows the status
    // and stores it as the port's lastMessage. A failure there must not cost the log line, so it reports by returning false.
    using StatusFn = std::function<bool(const std::string& message)>;

    // How the first entry of the process meets an existing file.
    enum class Start { new_file, append };

    ServiceLog(std::string path, StatusFn status, Start start = Start::new_file);
    ~ServiceLog();
    ServiceLog(const ServiceLog&) = delete;
    ServiceLog& operator=(const ServiceLog&) = delete;

    // Writes one entry, made by log_entry: a line break in the message starts an indented
    // continuation line, control characters are shown escaped. The first entry of the process starts a new file, the previous process's log
    // kept as "<path>.1"; with Start::append (a process that does not start, whose log may be another
    // process's) it goes on at the file's end.
    void log(const std::string& topic, const std::string& message);

    // Size limit in bytes; nullopt for none.
    void set_size_limit(std::optional<std::int64_t> limit) { m_size_limit = limit; }
    // Glob patterns matched against "<TOPIC> message"; a match drops the entry.
    void set_suppression(std::vector<std::string> patterns) { m_suppress = std::move(patterns); }

    // Closes the file for good: later entries are lost, STATUS entries still reach the status line.
    void close();

    const std::string& path() const { return m_path; }
    // Why the file could not be opened, if it could not.
    const std::string& open_error() const { return m_open_error; }

private:
    bool suppressed(const std::string& topic, const std::string& message) const;
    void keep_previous_log();
    void write_line(const std::string& topic, const std::string& message);
    std::int64_t write_position() const;
    void restart_at_the_beginning();
    void append_again_when_past_the_end();

    std::string m_path;
    StatusFn m_status;
    int m_fd = -1;
    // Lines are appended, so a file cut short under the running service (truncate, logrotate's
    // copytruncate) goes on from its new end; only the size-limit restart overwrites from the start,
    // until it has caught up with the file's end.
    bool m_appending = true;
    bool m_closed = false;
    Start m_start = Start::new_file;
    std::string m_open_error;
    std::optional<std::int64_t> m_size_limit;
    std::vector<std::string> m_suppress;
};

// "AT+CPIN…" commands and their echoes never show the code.
std::string mask_pin_command(const std::string& topic, const std::string& message);

} // namespace dovrel::service
