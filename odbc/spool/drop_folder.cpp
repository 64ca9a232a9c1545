#include "odbc/spool/drop_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dovrel::odbc::spool {

namespace {

constexpr const char* kFailedFolder = "failed";
constexpr const char* kKeptPrefix = ".failed.";
// Names tried, "<name>", "<name>.1" and on, before a move gives up.
constexpr int kFreeNameTries = 100;

std::string name_in(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The folder name relative to at, opened without following a link; used only when it is a real
// folder of ours. Nothing (an invalid descriptor) when it is missing and missing_ok; shown names it.
Result<runtime::UniqueFd> open_own_folder(int at, const std::string& name, const std::string& shown,
                                          bool missing_ok) {
    runtime::UniqueFd fd(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        const int error = errno;
        if (error == ENOENT && missing_ok) return runtime::UniqueFd();
        if (error == ELOOP || error == ENOTDIR) {
            // The opening failed on the name itself; what it is only chooses the words.
            struct stat info {};
            const bool link = ::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
            return make_error("\"" + shown + "\" " + (link ? "is a symbolic link, not followed" : "is not a folder"));
        }
        return make_error("couldn't open \"" + shown + "\": " + std::strerror(error));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return make_error("couldn't open \"" + shown + "\": " + std::strerror(errno));
    if (info.st_uid != ::geteuid()) return make_error("\"" + shown + "\" belongs to another user");
    return fd;
}

// Moves name of folder from to folder to as target, or as "<target>.<n>" when that is taken: a file
// already there is never replaced. The name it got, or the system's text.
Result<std::string> move_to_free_name(int from, const std::string& name, int to, const std::string& target) {
    for (int n = 0; n < kFreeNameTries; ++n) {
        const std::string candidate = n == 0 ? target : target + "." + std::to_string(n);
        int moved = ::renameat2(from, name.c_str(), to, candidate.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the flag: a link fails on a taken name just as well.
            moved = ::linkat(from, name.c_str(), to, candidate.c_str(), 0);
            if (moved == 0) (void)::unlinkat(from, name.c_str(), 0);
        }
        if (moved == 0) return candidate;
        if (errno != EEXIST) return make_error(std::strerror(errno));
    }
    return make_error("no free name");
}

} // namespace

Result<DropFolder> DropFolder::open(const std::string& path) {
    // Without a final "/": O_NOFOLLOW would follow a link named "link/".
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    auto fd = open_own_folder(AT_FDCWD, name, name, true);
    if (!fd) return make_error(fd.error());
    return DropFolder(std::move(name), std::move(*fd));
}

std::vector<SpoolEntry> DropFolder::read(std::size_t max_size) const {
    struct Found {
        std::string name;
        struct timespec modified;
    };
    std::vector<Found> found;
    // A listing of its own: the folder's descriptor keeps no reading position to share.
    const int listing = m_fd.valid() ? ::openat(m_fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr) {
        while (struct dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;  // ".", "..", files still being written, kept failures
            struct stat st {};
            if (::fstatat(m_fd.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
            if (S_ISDIR(st.st_mode)) continue;  // the failed/ folder and others
            found.push_back({e->d_name, st.st_mtim});
        }
        ::closedir(d);
    } else if (listing >= 0) {
        ::close(listing);
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec < b.modified.tv_sec;
        if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec < b.modified.tv_nsec;
        return a.name < b.name;
    });
    std::vector<SpoolEntry> entries;
    entries.reserve(found.size());
    for (const Found& f : found) {
        SpoolEntry entry{m_path + "/" + f.name};
        auto content = read_spool_file(m_fd.get(), f.name, entry.path, max_size);
        if (content) {
            entry.file = parse_spool_file(*content);
        } else {
            // Nothing removes or moves what is not read: the operator finds it where it was.
            entry.file = make_error(content.error() + "; it stays in the drop folder");
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

void DropFolder::remove(const std::string& path) const {
    if (m_fd.valid()) (void)::unlinkat(m_fd.get(), name_in(path).c_str(), 0);
}

std::optional<std::string> DropFolder::set_aside(const std::string& path) const {
    const std::string name = name_in(path);
    struct stat st {};
    if (!m_fd.valid() || ::fstatat(m_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    const std::string failed_path = m_path + "/" + kFailedFolder;
    (void)::mkdirat(m_fd.get(), kFailedFolder, 0770);
    std::string why;
    if (auto failed = open_own_folder(m_fd.get(), kFailedFolder, failed_path, false); !failed) {
        why = failed.error();
    } else if (auto moved = move_to_free_name(m_fd.get(), name, failed->get(), name); !moved) {
        why = "couldn't move it to \"" + failed_path + "\": " + moved.error();
    } else {
        return "Moved to " + failed_path + "/" + *moved;
    }
    if (auto kept = move_to_free_name(m_fd.get(), name, m_fd.get(), kKeptPrefix + name)) {
        return "Kept as " + m_path + "/" + *kept + ": " + why;
    } else {
        // Deleted, as a failed message was before it was kept: read again it would be sent again.
        (void)::unlinkat(m_fd.get(), name.c_str(), 0);
        return "Deleted: " + why + "; couldn't keep it under another name: " + kept.error();
    }
}

} // namespace dovrel::odbc::spool
