#include "runtime/durable_file.h"

#include "runtime/fd_io.h"
#include "runtime/group_member.h"
#include "runtime/in_place_write.h"
#include "runtime/save_copy.h"
#include "runtime/temporary_names.h"
#include "runtime/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace dovrel::durable {

namespace {

// Tries before giving up when the temporary names are taken (by leftovers of a crash of a process
// whose pid we have now).
constexpr int kTempNameTries = 16;
// As many links in a row as the kernel follows in one path before it says ELOOP.
constexpr int kMaxLinkHops = 40;

std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

Result<std::string> link_text(const std::string& link) {
    std::string text(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), text.data(), text.size());
        if (n < 0) return make_error(std::strerror(errno));
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

int open_folder(const std::string& dir) { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// Whether a new file of ours can carry the existing file's owner and group: root may give any; an
// ordinary user keeps only a file of their own, in a group they belong to.
bool can_give_owner_and_group(const struct stat& existing) {
    if (::geteuid() == 0) return true;
    return existing.st_uid == ::geteuid() && is_group_member(existing.st_gid);
}

// What saves of the file cut short left: once the whole new content is at the name, none of it is needed.
void remove_leftovers(int folder_fd, const std::string& name, const struct stat* old_file) {
    remove_leftover_temporaries(folder_fd, name);
    remove_save_copies(folder_fd, name, old_file);
}

} // namespace

Result<std::string> replacement_target(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < kMaxLinkHops; ++hops) {
        struct stat info {};
        // Anything but a link (a missing name included) is written as named; the write says what is wrong.
        if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
        if (info.st_uid != ::geteuid() && info.st_uid != 0) {
            return make_error("cannot replace \"" + path + "\": \"" + at + "\" is a symbolic link of another user");
        }
        auto leads_to = link_text(at);
        if (!leads_to) return make_error("cannot read the link \"" + at + "\": " + leads_to.error());
        at = !leads_to->empty() && leads_to->front() == '/' ? *leads_to : folder_of(at) + "/" + *leads_to;
    }
    return errno_error("cannot replace \"" + path + "\"", ELOOP);
}

Result<DurableFile> DurableFile::create(std::string path, mode_t mode, Placement placement) {
    // A new name never follows a link: a link there takes the name like any file.
    std::string target = path;
    if (placement == Placement::replace) {
        auto resolved = replacement_target(path);
        if (!resolved) return make_error(resolved.error());
        target = std::move(*resolved);
    }
    runtime::UniqueFd folder(open_folder(folder_of(target)));
    if (!folder.valid()) return errno_error("cannot create \"" + path + "\"", errno);
    return create_in(std::move(folder), std::move(path), std::move(target), mode, placement, nullptr);
}

Result<DurableFile> DurableFile::create_in(runtime::UniqueFd folder, std::string path, std::string target, mode_t mode,
                                           Placement placement, int* create_error) {
    int error = errno;
    std::string temp;
    int fd = -1;
    for (int tries = 0; folder.valid() && fd < 0 && tries < kTempNameTries; ++tries) {
        temp = temporary_name_for(name_of(target));
        fd = ::openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        error = errno;
        if (fd < 0 && error != EEXIST) break;
    }
    if (fd < 0) {
        if (create_error) *create_error = error;
        // The folder or the temporary name: the error names the file the caller writes.
        return errno_error("cannot create \"" + path + "\"", error);
    }
    DurableFile file(std::move(path), std::move(target), folder.release(), std::move(temp), fd, placement);
    // The creation mode is filtered by the umask; the file must carry exactly the mode asked for.
    if (::fchmod(fd, mode) != 0) return errno_error("cannot set the mode of \"" + file.m_path + "\"", errno);
    return file;
}

DurableFile::DurableFile(std::string path, std::string target, int folder_fd, std::string temp_name, int fd,
                         Placement placement)
    : m_path(std::move(path)), m_target(std::move(target)), m_folder_fd(folder_fd), m_temp_name(std::move(temp_name)),
      m_placement(placement), m_fd(fd) {}

DurableFile::DurableFile(DurableFile&& other) noexcept
    : m_path(std::move(other.m_path)), m_target(std::move(other.m_target)),
      m_folder_fd(std::exchange(other.m_folder_fd, -1)), m_temp_name(std::move(other.m_temp_name)),
      m_placement(other.m_placement), m_fd(std::exchange(other.m_fd, -1)) {
    other.m_temp_name.clear();
}

DurableFile& DurableFile::operator=(DurableFile&& other) noexcept {
    if (this != &other) {
        discard();
        m_path = std::move(other.m_path);
        m_target = std::move(other.m_target);
        m_folder_fd = std::exchange(other.m_folder_fd, -1);
        m_temp_name = std::move(other.m_temp_name);
        m_placement = other.m_placement;
        m_fd = std::exchange(other.m_fd, -1);
        other.m_temp_name.clear();
    }
    return *this;
}

DurableFile::~DurableFile() { discard(); }

std::string DurableFile::temporary_path() const { return folder_of(m_target) + "/" + m_temp_name; }

void DurableFile::discard() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_temp_name.empty() && m_folder_fd >= 0) (void)::unlinkat(m_folder_fd, m_temp_name.c_str(), 0);
    m_temp_name.clear();
    if (m_folder_fd >= 0) ::close(m_folder_fd);
    m_folder_fd = -1;
}

Status DurableFile::write(std::string_view data) {
    if (m_fd < 0) return make_error("\"" + m_path + "\" is not open for writing");
    return write_all(m_fd, data, m_path);
}

Status DurableFile::take_owner_and_mode(uid_t owner, gid_t group, mode_t mode) {
    if (m_fd < 0) return make_error("\"" + m_path + "\" is not open for writing");
    const bool root = ::geteuid() == 0;
    if ((root || group != ::getegid()) &&
        ::fchown(m_fd, root ? owner : static_cast<uid_t>(-1), group) != 0) {
        return errno_error("cannot set the owner of \"" + m_path + "\"", errno);
    }
    if (::fchmod(m_fd, mode) != 0) return errno_error("cannot set the mode of \"" + m_path + "\"", errno);
    return ok_status();
}

Status DurableFile::commit(bool sync_folder_now) {
    if (m_fd < 0) return make_error("\"" + m_path + "\" is not open for writing");
    const int synced = ::fsync(m_fd);
    const int sync_error = errno;
    const int closed = ::close(m_fd);
    const int close_error = errno;
    m_fd = -1;
    if (synced != 0) return errno_error("cannot write \"" + m_path + "\"", sync_error);
    if (closed != 0) return errno_error("cannot write \"" + m_path + "\"", close_error);
    const std::string name = name_of(m_target);
    if (m_placement == Placement::replace) {
        if (::renameat(m_folder_fd, m_temp_name.c_str(), m_folder_fd, name.c_str()) != 0) {
            return errno_error("cannot replace \"" + m_path + "\"", errno);
        }
    } else {
        // Moved without replacing, so that the file never has a second name: a reader of a folder that
        // others write into refuses files with more than one (hard links). A file system without
        // the flag gets a link and the removal of the temporary name.
        int placed = ::renameat2(m_folder_fd, m_temp_name.c_str(), m_folder_fd, name.c_str(), RENAME_NOREPLACE);
        const bool no_flag = placed != 0 && (errno == EINVAL || errno == ENOSYS);
        if (no_flag) placed = ::linkat(m_folder_fd, m_temp_name.c_str(), m_folder_fd, name.c_str(), 0);
        if (placed != 0) {
            const int error = errno;
            if (error == EEXIST) return make_error("\"" + m_path + "\" exists", ErrorCode::exists);
            return errno_error("cannot create \"" + m_path + "\"", error);
        }
        if (no_flag) (void)::unlinkat(m_folder_fd, m_temp_name.c_str(), 0);
    }
    m_temp_name.clear();
    if (sync_folder_now && ::fsync(m_folder_fd) != 0) {
        return errno_error("cannot sync folder \"" + folder_of(m_target) + "\"", errno);
    }
    return ok_status();
}

Status write_file(const std::string& path, std::string_view data, mode_t mode, Placement placement) {
    auto file = DurableFile::create(path, mode, placement);
    if (!file) return make_error(file.error(), file.error_code());
    if (Status written = file->write(data); !written) return written;
    return file->commit();
}

Status save_file(const std::string& path, std::string_view data, mode_t new_file_mode) {
    auto target = replacement_target(path);
    if (!target) return make_error(target.error());
    const std::string folder_path = folder_of(*target);
    const std::string name = name_of(*target);
    // The one look at the folder: the file is examined, written or replaced through this descriptor.
    runtime::UniqueFd folder(open_folder(folder_path));
    if (!folder.valid()) return errno_error("cannot create \"" + path + "\"", errno);
    const auto replace_with = [&](mode_t mode, int* create_error) -> Result<DurableFile> {
        return DurableFile::create_in(runtime::UniqueFd(duplicate_fd(folder.get())), path, *target, mode,
                                      Placement::replace, create_error);
    };
    const auto write_and_commit = [&](DurableFile& file, const struct stat* old_file) -> Status {
        if (Status written = file.write(data); !written) return written;
        if (Status placed = file.commit(); !placed) return placed;
        remove_leftovers(folder.get(), name, old_file);
        return ok_status();
    };
    struct stat existing {};
    // No regular file there (none, or something a rename must replace): the file is made as new.
    if (::fstatat(folder.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(existing.st_mode)) {
        auto file = replace_with(new_file_mode, nullptr);
        if (!file) return make_error(file.error());
        return write_and_commit(*file, nullptr);
    }
    // Opening the file for writing asks exactly what an in-place write would ask: a read-only file
    // is refused here, whatever the folder allows (root passes, as it would). Reading it too lets an
    // in-place write keep a copy of it.
    bool readable = true;
    runtime::UniqueFd in_place(::openat(folder.get(), name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!in_place.valid() && errno == EACCES) {
        readable = false;
        in_place = runtime::UniqueFd(::openat(folder.get(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!in_place.valid()) return errno_error("cannot write \"" + path + "\"", errno);
    if (::fstat(in_place.get(), &existing) != 0) return errno_error("cannot write \"" + path + "\"", errno);
    const auto over_itself = [&]() -> Status {
        Status written = write_in_place({folder.get(), folder_path, name, in_place.get(), readable, path}, data);
        if (written) remove_leftover_temporaries(folder.get(), name);  // its copy is gone already
        return written;
    };
    if (existing.st_nlink > 1 || !can_give_owner_and_group(existing)) return over_itself();
    int create_error = 0;
    auto file = replace_with(0600, &create_error);
    if (!file) {
        // A folder that lets us write the file but make no file beside it (a shared folder).
        if (create_error == EACCES || create_error == EPERM) return over_itself();
        return make_error(file.error());
    }
    if (Status kept = file->take_owner_and_mode(existing.st_uid, existing.st_gid, existing.st_mode & 07777); !kept) {
        return kept;
    }
    return write_and_commit(*file, &existing);
}

Status sync_folder(const std::string& dir) {
    const int fd = open_folder(dir);
    if (fd < 0) return errno_error("cannot open folder \"" + dir + "\"", errno);
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (synced != 0) return errno_error("cannot sync folder \"" + dir + "\"", error);
    return ok_status();
}

} // namespace dovrel::durable
