#include "platform/trusted_file.h"

#include "platform/file_util.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dovrel::platform {

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

bool same(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

Status check_trusted_owner_and_mode(const struct stat& info) {
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
        return make_error("owned by uid " + std::to_string(info.st_uid) + ", neither root nor the service's user");
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return make_error("writable by group or others");
    }
    return ok_status();
}

} // namespace

Status check_trusted_file(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) return make_error("not a regular file");
    return check_trusted_owner_and_mode(info);
}

Status check_trusted_folder(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return make_error("cannot open: " + errno_text(errno));
    }
    if (!S_ISDIR(info.st_mode)) return make_error("not a folder");
    return check_trusted_owner_and_mode(info);
}

Result<std::string> read_trusted_file(const std::string& path, std::size_t max_bytes) {
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (file.fd < 0) {
        return make_error("cannot open: " + errno_text(errno));
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        return make_error("cannot examine: " + errno_text(errno));
    }
    if (auto trusted = check_trusted_file(info); !trusted) return make_error(trusted.error());
    if (static_cast<std::size_t>(info.st_size) > max_bytes) {
        return make_error("larger than " + std::to_string(max_bytes) + " bytes");
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return make_error("cannot read: " + errno_text(errno));
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > max_bytes) {
            return make_error("larger than " + std::to_string(max_bytes) + " bytes");
        }
    }
    return text;
}

TrustedFile::TrustedFile(std::string path, std::size_t max_bytes) : m_path(std::move(path)), m_max_bytes(max_bytes) {}

Result<std::optional<std::string>> TrustedFile::read_if_changed() {
    struct stat info {};
    if (::stat(m_path.c_str(), &info) != 0) {
        return std::optional<std::string>();
    }
    if (m_seen && same(m_seen->modified, info.st_mtim) && m_seen->owner == info.st_uid && m_seen->mode == info.st_mode) {
        return std::optional<std::string>();
    }
    m_seen = Seen{info.st_mtim, info.st_uid, info.st_mode};
    auto text = read_trusted_file(m_path, m_max_bytes);
    if (!text) return make_error(text.error());
    return std::optional<std::string>(std::move(*text));
}

} // namespace dovrel::platform
