/*
 * Writes the access and error logs through plain descriptors under one mutex. open creates the
 * folder path, then opens the error log and the day's access log with its switch time. access
 * checks that time before each line; once it has passed, switch_access_log opens the new day's
 * file, compresses the old one and reports failures to the error log. open_log_file creates a file
 * exclusively or else appends to the existing one, and log_field scrubs outside text before it
 * enters an access line.
 */
#include "web/server/web_log_files.h"

#include "runtime/log_text.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace dovrel::web {

namespace {

using SystemClock = std::chrono::system_clock;

std::tm local_tm(SystemClock::time_point when) {
    std::time_t t = SystemClock::to_time_t(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

std::string format(SystemClock::time_point when, const char* pattern) {
    std::tm tm = local_tm(when);
    char buffer[64];
    // strftime returns 0 when the text does not fit the 64 bytes, which yields an empty string.
    size_t n = std::strftime(buffer, sizeof buffer, pattern, &tm);
    return std::string(buffer, n);
}

// 23:59:59 local time of the day of `when`, plus 1000 seconds.
SystemClock::time_point switch_time_after(SystemClock::time_point when) {
    std::tm tm = local_tm(when);
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 59;
    // tm_isdst -1 lets mktime work out daylight saving for that date; a log opened at 14:00
    // switches at 23:59:59 plus 1000 s, which is 00:16:39 the next day.
    tm.tm_isdst = -1;
    return SystemClock::from_time_t(std::mktime(&tm)) + std::chrono::seconds(1000);
}

// Outside text in a log line: no line breaks, no quotes that would end a field.
std::string log_field(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        // a"b becomes a_b, and an empty field becomes "-", the placeholder of the Common Log
        // Format.
        if (static_cast<unsigned char>(c) < 0x20 || c == '"') {
            c = '_';
        }
    }
    return out.empty() ? "-" : out;
}

void write_all(int fd, const std::string& text) {
    size_t done = 0;
    // A descriptor below 0 (a log not open) writes nothing. EINTR retries, and any other failure
    // or a zero-byte write drops the rest of the text.
    while (fd >= 0 && done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

Status make_folder(const std::string& folder) {
    std::string partial;
    size_t start = 0;
    // Each prefix is made in turn: "logs/web" creates "logs", then "logs/web". The empty prefix of
    // an absolute path is skipped, and EEXIST is accepted.
    while (start <= folder.size()) {
        size_t end = folder.find('/', start);
        if (end == std::string::npos) {
            end = folder.size();
        }
        partial = folder.substr(0, end);
        if (!partial.empty() && ::mkdir(partial.c_str(), 0750) != 0 && errno != EEXIST) {
            return make_error("cannot create folder \"" + partial + "\": " + std::strerror(errno));
        }
        start = end + 1;
    }
    return ok_status();
}

} // namespace

std::string access_log_name(int port, SystemClock::time_point day) {
    return "log" + std::to_string(port) + "_" + format(day, "%y.%m.%d");
}

Result<int> open_log_file(const std::string& path) {
    // O_EXCL makes fchmod touch only a file this call created. An existing file keeps its mode and
    // is opened for appending below, with O_NOFOLLOW refusing a link in both cases.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
    if (fd >= 0) {
        ::fchmod(fd, 0640); // whatever the umask
        return fd;
    }
    if (errno == EEXIST) {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            return fd;
        }
    }
    return make_error("cannot open \"" + path + "\": " + std::strerror(errno));
}

Status gzip_file(const std::string& path) {
    int in = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        return make_error("cannot read \"" + path + "\": " + std::strerror(errno));
    }
    std::string target = path + ".gz";
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
    if (out < 0) {
        std::string why = std::strerror(errno);
        ::close(in);
        return make_error("cannot create \"" + target + "\": " + why);
    }
    ::fchmod(out, 0640);
    // gzdopen takes over out, so gzclose closes it; "wb9" writes at the highest compression level.
    gzFile gz = gzdopen(out, "wb9");
    bool ok = gz != nullptr;
    char buffer[65536];
    while (ok) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = gzwrite(gz, buffer, static_cast<unsigned>(n)) == n;
    }
    // The close comes first in the expression, so out is closed whether or not gzdopen succeeded
    // and whatever ok holds.
    ok = (gz ? gzclose(gz) == Z_OK : (::close(out), false)) && ok;
    ::close(in);
    // On failure the partial .gz is removed and the original kept; only a complete copy replaces
    // it.
    if (!ok) {
        ::unlink(target.c_str());
        return make_error("cannot compress \"" + path + "\"");
    }
    ::unlink(path.c_str());
    return ok_status();
}

WebLogFiles::WebLogFiles(std::string folder, int port, ClockOf<SystemClock> clock)
    : m_folder(std::move(folder)), m_port(port), m_clock(std::move(clock)) {}

WebLogFiles::~WebLogFiles() {
    if (m_access_fd >= 0) {
        ::close(m_access_fd);
    }
    if (m_error_fd >= 0) {
        ::close(m_error_fd);
    }
}

Status WebLogFiles::open() {
    std::lock_guard lock(m_mutex);
    if (auto made = make_folder(m_folder); !made) {
        return made;
    }
    auto error_fd = open_log_file(m_folder + "/log" + std::to_string(m_port) + "_error");
    if (!error_fd) {
        return make_error(error_fd.error());
    }
    m_error_fd = *error_fd;
    return open_access_log(m_clock());
}

// Runs with the mutex held. m_switch_at is set even when the open fails; m_access_fd then stays
// -1, and access neither switches nor writes.
Status WebLogFiles::open_access_log(SystemClock::time_point now) {
    m_access_path = m_folder + "/" + access_log_name(m_port, now);
    m_switch_at = switch_time_after(now);
    auto fd = open_log_file(m_access_path);
    if (!fd) {
        return make_error(fd.error());
    }
    m_access_fd = *fd;
    return ok_status();
}

void WebLogFiles::switch_access_log(SystemClock::time_point now) {
    std::string old_path = m_access_path;
    if (m_access_fd >= 0) {
        ::close(m_access_fd);
        m_access_fd = -1;
    }
    if (auto opened = open_access_log(now); !opened) {
        write_all(m_error_fd, "[" + format(now, "%Y/%m/%d %H:%M:%S") + "] " + opened.error() + "\n");
    }
    // The same name comes back when the clock has not reached a new day, and then nothing is
    // compressed.
    if (old_path != m_access_path) {
        if (auto packed = gzip_file(old_path); !packed) {
            write_all(m_error_fd, "[" + format(now, "%Y/%m/%d %H:%M:%S") + "] " + packed.error() + "\n");
        }
    }
}

void WebLogFiles::access(const HttpRequest& request, int status, std::size_t bytes) {
    std::lock_guard lock(m_mutex);
    auto now = m_clock();
    // The switch is only checked when a line is written, so a quiet server switches at its next
    // request.
    if (m_access_fd >= 0 && now >= m_switch_at) {
        switch_access_log(now);
    }
    // Fields in order: client, two dashes, bracketed local time with zone offset, quoted request
    // line, status, body bytes, quoted referer and quoted agent.
    std::string line = log_field(request.client_address) + " - - [" + format(now, "%d/%b/%Y:%H:%M:%S %z") +
                       "] \"" + log_field(request.method) + " " + log_field(request.path) + " " +
                       log_field(request.protocol) + "\" " + std::to_string(status) + " " + std::to_string(bytes) +
                       " \"" + log_field(request.referer) + "\" \"" + log_field(request.user_agent) + "\"\n";
    write_all(m_access_fd, line);
}

void WebLogFiles::error(const std::string& text) {
    std::lock_guard lock(m_mutex);
    // A request's path or a SOAP text from outside may hold line breaks: they continue this entry.
    write_all(m_error_fd, "[" + format(m_clock(), "%Y/%m/%d %H:%M:%S") + "] " + log_message_text(text, "\n") + "\n");
}

std::string WebLogFiles::access_log_path() const {
    // Locked because switch_access_log rewrites m_access_path. error_log_path needs no lock, since
    // it is built only from fields fixed at construction.
    std::lock_guard lock(m_mutex);
    return m_access_path;
}

std::string WebLogFiles::error_log_path() const {
    return m_folder + "/log" + std::to_string(m_port) + "_error";
}

} // namespace dovrel::web
