#include "panel/log_follower.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dovrel::panel {

namespace {

constexpr std::size_t kChunk = 1 << 20;

// Turns each "\r\n" of text[0, size) into "\n" in place; returns the new size.
qsizetype strip_cr_in_place(char* text, qsizetype size) {
    char* to = text;
    const char* from = text;
    const char* end = text + size;
    while (from < end) {
        const char* cr = static_cast<const char*>(std::memchr(from, '\r', static_cast<std::size_t>(end - from)));
        const char* stop = cr ? cr : end;
        if (to != from) std::memmove(to, from, static_cast<std::size_t>(stop - from));
        to += stop - from;
        from = stop;
        if (cr) {
            if (cr + 1 < end && cr[1] == '\n') ++from;  // drop the "\r" of "\r\n"
            else *to++ = *from++;
        }
    }
    return to - text;
}

std::string errno_text(const std::string& what, const std::string& path) {
    return what + " \"" + path + "\": " + std::strerror(errno);
}

} // namespace

LogFollower::~LogFollower() { close(); }

void LogFollower::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_end = 0;
    m_first.reset();
    m_last.reset();
    m_seen.reset();
}

void LogFollower::set_file(const std::string& path) {
    if (path == m_path) return;
    m_path = path;
    // The change shows at the next poll, which then reports a restart.
    if (m_fd >= 0) {
        close();
        m_pending_restart = true;
    }
}

QByteArray LogFollower::read_at(std::uint64_t offset, std::size_t count) {
    QByteArray data(static_cast<qsizetype>(count), Qt::Uninitialized);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(m_fd, data.data() + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    m_bytes_read += done;
    data.truncate(static_cast<qsizetype>(done));
    return data;
}

// The line still stands where it was read, with the same text.
bool LogFollower::still_there(const Mark& mark) {
    return read_at(mark.start, static_cast<std::size_t>(mark.text.size())) == mark.text;
}

std::optional<std::string> LogFollower::poll(LogPoll& out) {
    out = LogPoll{};
    if (m_pending_restart) {
        out.restarted = true;
        m_pending_restart = false;
    }
    struct stat by_path {};
    if (::stat(m_path.c_str(), &by_path) != 0) return errno_text("couldn't open", m_path);
    if (m_fd >= 0) {
        struct stat open_file {};
        // Another file under the name (the old one removed or renamed): follow the new one.
        if (::fstat(m_fd, &open_file) != 0 || open_file.st_ino != by_path.st_ino || open_file.st_dev != by_path.st_dev) {
            close();
            out.restarted = true;
        }
    }
    if (m_fd < 0) {
        m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) return errno_text("couldn't open", m_path);
    }
    struct stat now {};
    if (::fstat(m_fd, &now) != 0) return errno_text("couldn't read", m_path);
    const Identity identity{now.st_dev, now.st_ino, static_cast<std::uint64_t>(now.st_size),
                            static_cast<std::int64_t>(now.st_mtim.tv_sec) * 1'000'000'000 + now.st_mtim.tv_nsec};
    if (m_seen && *m_seen == identity) return std::nullopt;

    // Emptied, cut, or written again from the start: the first or the last line shown has changed.
    if (identity.size < m_end || (m_first && !still_there(*m_first)) || (m_last && !still_there(*m_last))) {
        m_end = 0;
        m_first.reset();
        m_last.reset();
        out.restarted = true;
    }
    // One allocation for the new lines (growing chunk by chunk would copy them again and again).
    if (identity.size > m_end) out.lines.reserve(static_cast<qsizetype>(identity.size - m_end));
    auto error = read_to_end(out);
    if (!error) m_seen = identity;
    out.read = !error;
    return error;
}

std::optional<std::string> LogFollower::read_to_end(LogPoll& out) {
    std::size_t want = kChunk;
    for (;;) {
        // Read straight into the result; what follows the last line end is read again next time.
        const qsizetype base = out.lines.size();
        out.lines.resize(base + static_cast<qsizetype>(want));
        char* chunk = out.lines.data() + base;
        std::size_t got = 0;
        while (got < want) {
            const ssize_t n = ::pread(m_fd, chunk + got, want - got, static_cast<off_t>(m_end + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        m_bytes_read += got;
        const QByteArrayView read(chunk, static_cast<qsizetype>(got));
        const qsizetype complete = read.lastIndexOf('\n') + 1;
        if (complete == 0) {
            if (got < want) {
                // A line its writer has not ended yet: shown as it stands, read again next time.
                out.partial = read.toByteArray();
                if (out.partial.endsWith('\r')) out.partial.chop(1);
                out.lines.truncate(base);
                return std::nullopt;
            }
            out.lines.truncate(base);
            want *= 2;                            // a line longer than the chunk
            continue;
        }
        // The last complete line and, once, the first line of the file mark what was shown.
        const qsizetype last_start = read.first(complete - 1).lastIndexOf('\n') + 1;
        if (!m_first && m_end == 0) m_first = Mark{0, read.first(read.indexOf('\n') + 1).toByteArray()};
        m_last = Mark{m_end + static_cast<std::uint64_t>(last_start), read.sliced(last_start, complete - last_start).toByteArray()};
        m_end += static_cast<std::uint64_t>(complete);
        QByteArray partial = read.sliced(complete).toByteArray();
        out.lines.truncate(base + strip_cr_in_place(chunk, complete));
        want = kChunk;
        if (got < kChunk) {
            if (partial.endsWith('\r')) partial.chop(1);
            out.partial = std::move(partial);
            return std::nullopt;
        }
    }
}

} // namespace dovrel::panel
