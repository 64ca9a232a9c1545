#include "runtime/save_copy.h"

#include "runtime/base_dirs.h"
#include "runtime/durable_file.h"
#include "runtime/fd_io.h"
#include "runtime/temporary_names.h"
#include "runtime/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <system_error>

namespace dovrel::durable {

namespace {

constexpr std::string_view kCopySuffix = ".dovrel-old";
constexpr std::size_t kCopyChunk = 64 * 1024;

std::string copy_beside(const std::string& name) { return name + std::string(kCopySuffix); }

std::string copies_folder() { return runtime::user_data_home() + "/dovrel/save-copies"; }

std::string copy_in_data_folder(const std::string& name, const struct stat& file) {
    const std::string id = std::to_string(file.st_dev) + "-" + std::to_string(file.st_ino);
    std::string named = name + "." + id + std::string(kCopySuffix);
    return named.size() <= NAME_MAX ? named : id + std::string(kCopySuffix);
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

// The folder takes no copy of ours: the user's data folder takes it instead.
bool refused_here(int error) { return error == EACCES || error == EPERM || error == EROFS || error == EEXIST; }

Result<SaveCopy> copy_into(runtime::UniqueFd folder, const std::string& folder_path, const std::string& copy_name,
                           int file_fd, const std::string& path, int* create_error) {
    const std::string copy_path = folder_path + "/" + copy_name;
    if (is_our_file(folder.get(), copy_name)) return SaveCopy(std::move(folder), copy_name, copy_path, false);
    struct stat there {};
    if (::fstatat(folder.get(), copy_name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        *create_error = EEXIST;
        return make_error("\"" + copy_path + "\" is in the way");
    }
    auto copy = DurableFile::create_in(runtime::UniqueFd(duplicate_fd(folder.get())), copy_path, copy_path, 0600,
                                       Placement::create_new, create_error);
    if (!copy) return make_error(copy.error());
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

} // namespace

Result<SaveCopy> SaveCopy::keep(int folder_fd, const std::string& folder_path, const std::string& name, int file_fd,
                                const struct stat& file, const std::string& path) {
    int create_error = 0;
    if (const std::string beside = copy_beside(name); beside.size() <= NAME_MAX) {
        auto copy = copy_into(runtime::UniqueFd(duplicate_fd(folder_fd)), folder_path, beside, file_fd, path,
                              &create_error);
        if (copy || !refused_here(create_error)) return copy;
    }
    auto folder = open_copies_folder(true);
    if (!folder) return make_error(folder.error());
    return copy_into(std::move(*folder), copies_folder(), copy_in_data_folder(name, file), file_fd, path,
                     &create_error);
}

void SaveCopy::drop() {
    if (m_made_now) remove_if_ours(m_folder.get(), m_name);
}

void remove_save_copies(int folder_fd, const std::string& name, const struct stat* file) {
    // A copy itself, or the temporary file of one that a crash stopped before it was whole.
    const auto remove_copy = [](int folder, const std::string& copy) {
        remove_if_ours(folder, copy);
        remove_leftover_temporaries(folder, copy);
    };
    if (const std::string beside = copy_beside(name); beside.size() <= NAME_MAX) remove_copy(folder_fd, beside);
    if (!file) return;
    if (auto folder = open_copies_folder(false)) remove_copy(folder->get(), copy_in_data_folder(name, *file));
}

} // namespace dovrel::durable
