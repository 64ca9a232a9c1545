#include "runtime/save_copy.h"

#include "runtime/base_dirs.h"
#include "runtime/durable_file.h"
#include "runtime/fd_io.h"
#include "runtime/group_member.h"
#include "runtime/temporary_names.h"
#include "runtime/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace dovrel::durable {

namespace {

constexpr std::string_view kCopySuffix = ".dovrel-old";
constexpr std::size_t kCopyChunk = 64 * 1024;
// The copy and its numbered followers ".1" to ".9".
constexpr int kCopyNumbers = 10;
// What the number adds to a copy's name at most (".9").
constexpr std::size_t kNumberLength = 2;

std::string copy_beside(const std::string& name) { return name + std::string(kCopySuffix); }

std::string copies_folder() { return runtime::user_data_home() + "/dovrel/save-copies"; }

std::string copy_in_data_folder(const std::string& name, const struct stat& file) {
    const std::string id = std::to_string(file.st_dev) + "-" + std::to_string(file.st_ino);
    std::string named = name + "." + id + std::string(kCopySuffix);
    return named.size() + kNumberLength <= NAME_MAX ? named : id + std::string(kCopySuffix);
}

// The name of the copy numbered number in the series that starts with base (base itself for 0).
std::string numbered_copy(const std::string& base, int number) {
    return number == 0 ? base : base + "." + std::to_string(number);
}

// The names of the series that the folder may hold.
std::vector<std::string> copy_series(const std::string& base) {
    std::vector<std::string> names;
    for (int number = 0; number < kCopyNumbers; ++number) {
        std::string name = numbered_copy(base, number);
        if (name.size() > NAME_MAX) break;
        names.push_back(std::move(name));
    }
    return names;
}

// The user's own folder of copies; made (private) when create says so.
Result<runtime::UniqueFd> open_copies_folder(bool create) {
    const std::string dir = copies_folder();
    if (create) {
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        if (error) return make_error("cannot create folder \"" + dir + "\": " + error.message());
    }
    runtime::UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) return errno_error("cannot open folder \"" + dir + "\"", errno);
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0) return errno_error("cannot open folder \"" + dir + "\"", errno);
    if (info.st_uid != ::geteuid()) return make_error("\"" + dir + "\" belongs to another user");
    if (create) (void)::fchmod(folder.get(), 0700);
    return folder;
}

bool is_our_file(int folder_fd, const std::string& name) {
    struct stat info {};
    return ::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
           info.st_uid == ::geteuid();
}

void remove_if_ours(int folder_fd, const std::string& name) {
    if (is_our_file(folder_fd, name) && ::unlinkat(folder_fd, name.c_str(), 0) == 0) (void)::fsync(folder_fd);
}

// Whether the two open files hold the same bytes.
bool same_content(int first, int second) {
    struct stat first_info {};
    struct stat second_info {};
    if (::fstat(first, &first_info) != 0 || ::fstat(second, &second_info) != 0) return false;
    if (first_info.st_size != second_info.st_size) return false;
    std::string first_part(kCopyChunk, '\0');
    std::string second_part(kCopyChunk, '\0');
    for (off_t at = 0; at < first_info.st_size;) {
        const ssize_t got = ::pread(first, first_part.data(), first_part.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        std::size_t compared = 0;
        while (compared < static_cast<std::size_t>(got)) {
            const ssize_t other = ::pread(second, second_part.data(), static_cast<std::size_t>(got) - compared,
                                          at + static_cast<off_t>(compared));
            if (other < 0 && errno == EINTR) continue;
            if (other <= 0 ||
                std::memcmp(first_part.data() + compared, second_part.data(), static_cast<std::size_t>(other)) != 0) {
                return false;
            }
            compared += static_cast<std::size_t>(other);
        }
        at += got;
    }
    return true;
}

// Whether the entry is a copy of ours that holds what the file open at file_fd holds. Another user
// may have put a FIFO at the name: it is opened without waiting, and taken for no copy.
bool copy_holds_file(int folder_fd, const std::string& name, int file_fd) {
    runtime::UniqueFd copy(::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    return copy.valid() && ::fstat(copy.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
           same_content(copy.get(), file_fd);
}

// Whether a copy beside the file may be read by the file's group: where the group may read the file,
// and the copy can carry that group (root, or a member of it).
bool shared_with_group(const struct stat& file) {
    return (file.st_mode & S_IRGRP) != 0 && (::geteuid() == 0 || is_group_member(file.st_gid));
}

// The folder takes no copy of ours: the user's data folder takes it instead.
bool refused_here(int error) { return error == EACCES || error == EPERM || error == EROFS || error == EEXIST; }

// The copy of the file in the series that starts with base in folder: the one of ours that holds the
// file's content, else a new one after the highest number there. group_of: the file whose group
// may read the new copy where shared_with_group allows it; null: its owner alone.
Result<SaveCopy> copy_into(runtime::UniqueFd folder, const std::string& folder_path, const std::string& base,
                           int file_fd, const std::string& path, const struct stat* group_of, int* create_error) {
    const std::vector<std::string> series = copy_series(base);
    std::size_t next = 0;
    for (std::size_t number = 0; number < series.size(); ++number) {
        struct stat there {};
        if (::fstatat(folder.get(), series[number].c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (copy_holds_file(folder.get(), series[number], file_fd)) {
            return SaveCopy(std::move(folder), series[number], folder_path + "/" + series[number], false);
        }
        next = number + 1;
    }
    if (next >= series.size()) {
        *create_error = EEXIST;
        return make_error("\"" + folder_path + "/" + series.back() + "\" and the copies before it are in the way");
    }
    const std::string copy_name = series[next];
    const std::string copy_path = folder_path + "/" + copy_name;
    auto copy = DurableFile::create_in(runtime::UniqueFd(duplicate_fd(folder.get())), copy_path, copy_path, 0600,
                                       Placement::create_new, create_error);
    if (!copy) return make_error(copy.error());
    if (group_of && shared_with_group(*group_of)) {
        if (Status shared = copy->take_owner_and_mode(::geteuid(), group_of->st_gid, 0640); !shared) {
            return make_error(shared.error());
        }
    }
    std::string buffer(kCopyChunk, '\0');
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(file_fd, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno_error("cannot read \"" + path + "\"", errno);
        if (n == 0) break;
        if (Status written = copy->write(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !written) {
            return make_error(written.error());
        }
        at += n;
    }
    if (Status placed = copy->commit(); !placed) {
        if (placed.error_code() == ErrorCode::exists) *create_error = EEXIST;
        return make_error(placed.error());
    }
    return SaveCopy(std::move(folder), copy_name, copy_path, true);
}

struct KeptCopy {
    std::string path;
    struct timespec made;
    std::size_t number;
};

// The regular files of the series in the folder (ours only when ours_only), their names after prefix.
void add_copies(std::vector<KeptCopy>& copies, int folder_fd, const std::string& prefix, const std::string& base,
                bool ours_only) {
    const std::vector<std::string> series = copy_series(base);
    for (std::size_t number = 0; number < series.size(); ++number) {
        struct stat info {};
        if (::fstatat(folder_fd, series[number].c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        if (ours_only && info.st_uid != ::geteuid()) continue;
        copies.push_back({prefix + series[number], info.st_mtim, number});
    }
}

} // namespace

Result<SaveCopy> SaveCopy::keep(int folder_fd, const std::string& folder_path, const std::string& name, int file_fd,
                                const struct stat& file, const std::string& path) {
    int create_error = 0;
    if (const std::string beside = copy_beside(name); beside.size() <= NAME_MAX) {
        auto copy = copy_into(runtime::UniqueFd(duplicate_fd(folder_fd)), folder_path, beside, file_fd, path, &file,
                              &create_error);
        if (copy || !refused_here(create_error)) return copy;
    }
    auto folder = open_copies_folder(true);
    if (!folder) return make_error(folder.error());
    return copy_into(std::move(*folder), copies_folder(), copy_in_data_folder(name, file), file_fd, path, nullptr,
                     &create_error);
}

void SaveCopy::drop() {
    if (m_made_now) remove_if_ours(m_folder.get(), m_name);
}

void remove_save_copies(int folder_fd, const std::string& name, const struct stat* file) {
    // The copies themselves, and the temporary files of those that a crash stopped before they were whole.
    const auto remove_series = [](int folder, const std::string& base) {
        const std::vector<std::string> series = copy_series(base);
        for (const auto& copy : series) remove_if_ours(folder, copy);
        remove_leftover_temporaries(folder, series);
    };
    if (const std::string beside = copy_beside(name); beside.size() <= NAME_MAX) remove_series(folder_fd, beside);
    if (!file) return;
    if (auto folder = open_copies_folder(false)) remove_series(folder->get(), copy_in_data_folder(name, *file));
}

std::vector<std::string> kept_copies_of(const std::string& path) {
    // Where a save of path writes: the end of a link of ours at it.
    const auto target = replacement_target(path);
    const std::filesystem::path file(target ? *target : path);
    const std::string folder_path = file.has_parent_path() ? file.parent_path().string() : std::string(".");
    const std::string name = file.filename().string();
    std::vector<KeptCopy> copies;
    if (runtime::UniqueFd folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder.valid()) {
        if (const std::string beside = copy_beside(name); beside.size() <= NAME_MAX) {
            // Named as the file was: a copy of "rules.dvr" is "rules.dvr.dovrel-old".
            add_copies(copies, folder.get(), file.has_parent_path() ? folder_path + "/" : std::string(), beside, false);
        }
    }
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0) {
        if (auto data = open_copies_folder(false)) {
            add_copies(copies, data->get(), copies_folder() + "/", copy_in_data_folder(name, info), true);
        }
    }
    std::stable_sort(copies.begin(), copies.end(), [](const KeptCopy& a, const KeptCopy& b) {
        if (a.made.tv_sec != b.made.tv_sec) return a.made.tv_sec > b.made.tv_sec;
        if (a.made.tv_nsec != b.made.tv_nsec) return a.made.tv_nsec > b.made.tv_nsec;
        return a.number > b.number;
    });
    std::vector<std::string> paths;
    for (auto& copy : copies) paths.push_back(std::move(copy.path));
    return paths;
}

std::string kept_copies_note(const std::string& path) {
    const std::vector<std::string> copies = kept_copies_of(path);
    if (copies.empty()) return {};
    std::string note = "Its content before a save that did not end is kept in \"" + copies.front() + "\"";
    if (copies.size() > 1) {
        note += " (older copies:";
        for (auto copy = copies.begin() + 1; copy != copies.end(); ++copy) note += " \"" + *copy + "\"";
        note += ")";
    }
    return note + ".";
}

} // namespace dovrel::durable
