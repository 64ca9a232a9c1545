/*
 * Builds the path of the definitions file and reads that file only when its stat data has changed,
 * through one descriptor that is opened, checked by platform::check_trusted_file and bounded in
 * size. read_if_changed keeps the modification time, owner and mode it last saw in m_seen. An
 * empty optional means the file is absent or unchanged, text means a new version, and an error
 * means it could not be opened, checked or fully read.
 */
#include "gateways/pop3/definitions_file.h"

#include "platform/base_dirs.h"
#include "platform/trusted_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dovrel::pop3 {

namespace {

// Closes the descriptor on every return path of read_if_changed, the error returns included.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

bool same(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

} // namespace

std::string definitions_path(platform::RunAs run_as) {
    if (run_as == platform::RunAs::machine) {
        return platform::machine_root() + "/" + definitions_file_name;
    }
    return platform::user_config_home() + "/dovrel/" + definitions_file_name;
}

DefinitionsFile::DefinitionsFile(std::string path, std::size_t max_bytes) : m_path(std::move(path)), m_max_bytes(max_bytes) {}

Result<std::optional<std::string>> DefinitionsFile::read_if_changed() {
    struct stat info {};
    // A missing or unreachable file is not an error: it reads as "nothing new".
    if (::stat(m_path.c_str(), &info) != 0) {
        return std::optional<std::string>();
    }
    // Size is not compared, so an edit that keeps time, owner and mode reads as unchanged.
    if (m_seen && same(m_seen->modified, info.st_mtim) && m_seen->owner == info.st_uid && m_seen->mode == info.st_mode) {
        return std::optional<std::string>();
    }
    // Recorded before the checks below, so a file that fails them reports its error once and then
    // reads as unchanged until its time, owner or mode changes.
    m_seen = Seen{info.st_mtim, info.st_uid, info.st_mode};
    // Check and read through one descriptor, so that what is checked is what runs.
    Fd file{::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) {
        return make_error(std::string("cannot open: ") + std::strerror(errno));
    }
    if (::fstat(file.fd, &info) != 0) {
        return make_error(std::string("cannot examine: ") + std::strerror(errno));
    }
    if (auto trusted = platform::check_trusted_file(info); !trusted) {
        return make_error(trusted.error());
    }
    if (static_cast<std::size_t>(info.st_size) > m_max_bytes) {
        return make_error("larger than " + std::to_string(m_max_bytes) + " bytes");
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return make_error(std::string("cannot read: ") + std::strerror(errno));
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        // Checked again while reading, because the file can grow after the fstat above.
        if (text.size() > m_max_bytes) {
            return make_error("larger than " + std::to_string(m_max_bytes) + " bytes");
        }
    }
    return std::optional<std::string>(std::move(text));
}

} // namespace dovrel::pop3
