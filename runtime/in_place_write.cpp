#include "runtime/in_place_write.h"

#include "runtime/fd_io.h"
#include "runtime/save_copy.h"
#include "runtime/size_limit_signal.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace dovrel::durable {

void (*g_in_place_write_seam)() = nullptr;

namespace {

// Makes the file hold new_size bytes without changing a byte of its old_size; on failure the file
// gets its old length back.
Status reserve_length(int fd, off_t old_size, std::string_view data, const std::string& path) {
    const auto new_size = static_cast<off_t>(data.size());
    if (new_size <= old_size) return ok_status();
    // The file size limit is asked first: fallocate sets the file's time even when it refuses (ext4),
    // and only the file's owner could set it back.
    if (struct rlimit limit {}; ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
                                static_cast<rlim_t>(new_size) > limit.rlim_cur) {
        return errno_error("cannot write \"" + path + "\"", EFBIG);
    }
    Status reserved = ok_status();
    {
        runtime::SizeLimitSignalHold hold;
        int result = 0;
        do {
            result = ::fallocate(fd, 0, old_size, new_size - old_size);
        } while (result != 0 && errno == EINTR);
        const int error = result == 0 ? 0 : errno;
        if (error == EOPNOTSUPP) {
            // No fallocate here: the part beyond the old end is written first, which takes the space.
            reserved = ::lseek(fd, old_size, SEEK_SET) < 0
                           ? Status(errno_error("cannot write \"" + path + "\"", errno))
                           : write_all(fd, data.substr(static_cast<std::size_t>(old_size)), path);
        } else if (error != 0) {
            reserved = errno_error("cannot write \"" + path + "\"", error);
        }
    }
    // Undone only where the length changed: a truncate to the same length still sets the file's time.
    struct stat now {};
    if (!reserved && (::fstat(fd, &now) != 0 || now.st_size != old_size)) (void)::ftruncate(fd, old_size);
    return reserved;
}

// Gives a file that a refused save left as it was its times back: the service panel tells an
// installed file's newer version by its time. Only the file's owner (or root) may set them; for
// another user's file what the save did not touch keeps them.
void keep_times(int fd, const struct stat& before) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return;
    const auto same = [](const struct timespec& a, const struct timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    if (same(now.st_mtim, before.st_mtim) && same(now.st_atim, before.st_atim)) return;
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    (void)::futimens(fd, times);
}

Status write_over(int fd, std::string_view data, const std::string& path) {
    if (::lseek(fd, 0, SEEK_SET) < 0) return errno_error("cannot write \"" + path + "\"", errno);
    // In two halves, for the test seam between them.
    const std::size_t half = data.size() / 2;
    if (Status written = write_all(fd, data.substr(0, half), path); !written) return written;
    if (g_in_place_write_seam) g_in_place_write_seam();
    if (Status written = write_all(fd, data.substr(half), path); !written) return written;
    if (::ftruncate(fd, static_cast<off_t>(data.size())) != 0) return errno_error("cannot write \"" + path + "\"", errno);
    if (::fsync(fd) != 0) return errno_error("cannot write \"" + path + "\"", errno);
    return ok_status();
}

} // namespace

Status write_in_place(const InPlaceFile& file, std::string_view data) {
    if (!file.readable) {
        return make_error("cannot write \"" + file.path +
                          "\": it is written in place, and no copy of it can be kept without the right to read it");
    }
    struct stat before {};
    if (::fstat(file.fd, &before) != 0) return errno_error("cannot write \"" + file.path + "\"", errno);
    auto copy = SaveCopy::keep(file.folder_fd, file.folder_path, file.name, file.fd, before, file.path);
    if (!copy) {
        keep_times(file.fd, before);
        return make_error("cannot write \"" + file.path + "\": it is written in place, and no copy of it can be kept: " +
                          copy.error());
    }
    if (Status reserved = reserve_length(file.fd, before.st_size, data, file.path); !reserved) {
        copy->drop();
        keep_times(file.fd, before);
        return reserved;
    }
    if (Status written = write_over(file.fd, data, file.path); !written) {
        return make_error(written.error() + "; its old content is kept in \"" + copy->path() + "\"");
    }
    remove_save_copies(file.folder_fd, file.name, &before);
    return ok_status();
}

} // namespace dovrel::durable
