/*
 * Decides whether the files and folders the service runs as code may be used, and reads such
 * files. Every check comes down to check_trusted_owner_and_mode: the owner must be root or the
 * effective user, and no group or other write bit may be set. check_trusted_path walks from "/"
 * down to the real path, and on request through the tree below it. read_trusted_file checks and
 * reads through one descriptor. TrustedFile keeps the stat fields last seen, so read_if_changed
 * reads again only after one of them changes.
 */
#include "platform/trusted_file.h"

#include "platform/file_util.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace dovrel::platform {

namespace {

// Owns one descriptor and closes it when it leaves scope, so every early return in
// read_trusted_file releases it; -1 means none.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// The nanosecond part counts too, so two changes within one second still differ.
bool same(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

Status check_trusted_owner_and_mode(const struct stat& info) {
    // Example: owner 1000 under effective user 1000 passes; owner 1001 fails, and owner 0 always
    // passes this test.
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
        return make_error("owned by uid " + std::to_string(info.st_uid) + ", neither root nor the service's user");
    }
    // Mode 0644 passes while 0664 or 0646 fails; the owner's write bit and the execute bits do not
    // matter.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return make_error("writable by group or others");
    }
    return ok_status();
}

Status check_path_entry(const std::string& path, const struct stat& info, bool shared_folder_allowed = false) {
    // A shared folder like /tmp above the path: the sticky bit keeps other users from replacing the
    // entry below it, which is checked on its own.
    if (shared_folder_allowed && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0 &&
        (info.st_uid == 0 || info.st_uid == ::geteuid())) {
        return ok_status();
    }
    if (auto trusted = check_trusted_owner_and_mode(info); !trusted) {
        return make_error("\"" + path + "\" is " + trusted.error());
    }
    return ok_status();
}

Status check_tree(const std::string& folder, int depth) {
    // The top folder is depth 0, so a folder nested more than 16 levels below it fails the whole
    // check instead of recursing further.
    if (depth > 16) return make_error("\"" + folder + "\" lies too deep");
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return make_error("\"" + folder + "\" cannot be read: " + errno_text(errno));
    Status result = ok_status();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) continue;  // gone meanwhile
        if (S_ISLNK(info.st_mode)) continue;               // not followed by anything that reads the tree
        result = check_path_entry(path, info);
        // Recurses only after the entry itself passed; the first failure stops the walk and is
        // returned after closedir.
        if (result && S_ISDIR(info.st_mode)) result = check_tree(path, depth + 1);
        if (!result) break;
    }
    ::closedir(dir);
    return result;
}

} // namespace

Status check_trusted_path(const std::string& path, bool recursive) {
    // The nearest part of the path that exists, with symbolic links resolved: what is really read.
    std::string existing = path;
    char resolved[PATH_MAX];
    // Strips the last component while realpath reports it missing; for example, a missing
    // "/etc/dovrel/x.app" leaves "/etc/dovrel". Any other errno is an error.
    while (!::realpath(existing.c_str(), resolved)) {
        if (errno != ENOENT && errno != ENOTDIR) return make_error("\"" + existing + "\" cannot be examined: " + errno_text(errno));
        const auto slash = existing.find_last_of('/');
        // When no slash is left, or only the leading one ("/missing"), there is no existing part
        // to check, and the path passes.
        if (slash == std::string::npos || slash == 0) return ok_status();
        existing.erase(slash);
    }
    const std::string real = resolved;
    // False when only an ancestor of the path exists.
    const bool whole = existing == path;
    // From "/" down to the path itself.
    std::vector<std::string> parts{"/"};
    // Example: "/etc/dovrel" gives "/" and "/etc" here, then "/etc/dovrel" after the loop.
    for (std::size_t slash = real.find('/', 1); slash != std::string::npos; slash = real.find('/', slash + 1)) {
        parts.push_back(real.substr(0, slash));
    }
    if (real != "/") parts.push_back(real);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        struct stat info {};
        if (::stat(parts[i].c_str(), &info) != 0) {
            return make_error("\"" + parts[i] + "\" cannot be examined: " + errno_text(errno));
        }
        // Every folder above gets the sticky-folder exception. The last part gets it only when it
        // is an ancestor of a missing path, since an existing path must pass on its own.
        if (auto trusted = check_path_entry(parts[i], info, i + 1 < parts.size() || !whole); !trusted) return trusted;
    }
    if (recursive && whole) {
        struct stat info {};
        // Walks the resolved path, and only when the whole path exists and is a folder; a file is
        // done with the checks above.
        if (::stat(real.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return check_tree(real, 0);
    }
    return ok_status();
}

// Takes stat data, so a caller can check an open descriptor through fstat.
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
    // O_NONBLOCK keeps open from waiting on a FIFO, which check_trusted_file then refuses as not
    // regular; O_NOCTTY keeps a terminal from becoming the controlling one.
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (file.fd < 0) {
        return make_error("cannot open: " + errno_text(errno));
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        return make_error("cannot examine: " + errno_text(errno));
    }
    // Works on fstat of the open descriptor, so the file checked is the one read even if the path
    // is replaced meanwhile.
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
        // Checked again while reading, since the file can grow after fstat; at most one buffer
        // beyond max_bytes is held.
        if (text.size() > max_bytes) {
            return make_error("larger than " + std::to_string(max_bytes) + " bytes");
        }
    }
    return text;
}

TrustedFile::TrustedFile(std::string path, std::size_t max_bytes) : m_path(std::move(path)), m_max_bytes(max_bytes) {}

Result<std::optional<std::string>> TrustedFile::read_if_changed() {
    struct stat info {};
    // A missing file gives nullopt rather than an error, and the last seen state is kept.
    if (::stat(m_path.c_str(), &info) != 0) {
        return std::optional<std::string>();
    }
    if (m_seen && same(m_seen->modified, info.st_mtim) && m_seen->owner == info.st_uid && m_seen->mode == info.st_mode) {
        return std::optional<std::string>();
    }
    // Remembered before reading, so a refused or unreadable file is not read again until its
    // modification time, owner or mode changes.
    m_seen = Seen{info.st_mtim, info.st_uid, info.st_mode};
    auto text = read_trusted_file(m_path, m_max_bytes);
    if (!text) return make_error(text.error());
    return std::optional<std::string>(std::move(*text));
}

} // namespace dovrel::platform
