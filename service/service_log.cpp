#include "service/service_log.h"

#include "runtime/log_text.h"
#include "runtime/tcl_values.h"
#include "runtime/text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dovrel::service {

std::string mask_pin_command(const std::string& topic, const std::string& message) {
    if ((topic == "COMM-OUTPUT" || topic == "COMM-INPUT") && message.rfind("AT+CPIN", 0) == 0) {
        return "AT+CPIN=<pin code hidden from log>";
    }
    return message;
}

ServiceLog::ServiceLog(std::string path, StatusFn status, Start start)
    : m_path(std::move(path)), m_status(std::move(status)), m_start(start) {}

ServiceLog::~ServiceLog() { close(); }

void ServiceLog::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_closed = true;
}

bool ServiceLog::suppressed(const std::string& topic, const std::string& message) const {
    if (m_suppress.empty()) return false;
    const std::string test = "<" + topic + "> " + message;
    for (const auto& pattern : m_suppress) {
        if (tcl::glob_match(pattern, test)) return true;
    }
    return false;
}

void ServiceLog::log(const std::string& raw_topic, const std::string& raw_message) {
    const std::string topic = ascii_upper(raw_topic);
    if (suppressed(topic, raw_message)) return;
    if (m_fd < 0 && !m_closed) {
        const bool fresh = m_start == Start::new_file;
        if (fresh) keep_previous_log();
        // No symlink is followed: the log lies in a folder others may write to on a shared machine.
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | (fresh ? O_TRUNC : 0) | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
                      0640);
        if (m_fd < 0) {
            m_open_error = "couldn't open \"" + m_path + "\": " + std::strerror(errno);
            m_closed = true;
        }
    }
    if (m_fd >= 0 && m_size_limit && write_position() > *m_size_limit) {
        restart_at_the_beginning();
        write_line("LOG", "Log size exceeded " + std::to_string(*m_size_limit) + ", starting from scratch");
    }
    if (topic == "STATUS" && m_status) m_status(one_line_text(raw_message));
    write_line(topic, mask_pin_command(topic, raw_message));
}

void ServiceLog::keep_previous_log() {
    // The last process's log is what tells what happened before a crash: it stays as "<log>.1"
    // (one generation). A failure to keep it must not stop the service: the file is then emptied.
    struct stat st {};
    if (::lstat(m_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return;
    (void)std::rename(m_path.c_str(), (m_path + ".1").c_str());
}

std::int64_t ServiceLog::write_position() const {
    if (!m_appending) return ::lseek(m_fd, 0, SEEK_CUR);
    struct stat st {};
    return ::fstat(m_fd, &st) == 0 ? st.st_size : 0;
}

// The older text stays beyond the lines written anew; errors are ignored like every log write.
void ServiceLog::restart_at_the_beginning() {
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags & ~O_APPEND) != 0) return;
    m_appending = false;
    (void)::lseek(m_fd, 0, SEEK_SET);
}

// Once the overwriting reaches the end of the file, or the file was cut below the write position,
// a write at the position would leave a gap (read back as NUL bytes): lines are appended again.
void ServiceLog::append_again_when_past_the_end() {
    if (m_appending) return;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || ::lseek(m_fd, 0, SEEK_CUR) < st.st_size) return;
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0 && ::fcntl(m_fd, F_SETFL, flags | O_APPEND) == 0) m_appending = true;
}

void ServiceLog::write_line(const std::string& topic, const std::string& message) {
    if (m_fd < 0) return;
    const std::string line = log_entry(now(), topic, message);
    append_again_when_past_the_end();
    // One write per line, so a reader tailing the file sees whole lines.
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t n = ::write(m_fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace dovrel::service
