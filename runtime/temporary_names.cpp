#include "runtime/temporary_names.h"

#include "runtime/fd_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <string_view>
#include <vector>

namespace dovrel::durable {

namespace {

constexpr std::string_view kTemporaryPrefix = ".dvr";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kTemporaryRandomChars = 8;

// ".dvr<8 random letters and digits>.tmp": 16 characters whatever the target's name, so it fits
// wherever the target's name fits; hidden from every reader of the folder.
std::string random_temporary_name() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kTemporaryRandomChars] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
        else if (errno != EINTR) break;  // the O_EXCL create and its retries still keep names apart
    }
    std::string name(kTemporaryPrefix);
    for (unsigned char byte : bytes) name += kAlphabet[byte % (sizeof kAlphabet - 1)];
    return name + std::string(kTemporarySuffix);
}

} // namespace

std::string temporary_name_for(const std::string& name) {
    static std::atomic<unsigned long> counter{0};
    std::string named = "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(++counter) +
                        std::string(kTemporarySuffix);
    return named.size() <= NAME_MAX ? named : random_temporary_name();
}

namespace {

// The pid in a temporary name ".<name>.<pid>.<n>.tmp" of the file name, or 0 for another name.
pid_t writer_of_temporary(std::string_view entry, const std::string& name) {
    const std::string prefix = "." + name + ".";
    if (!entry.starts_with(prefix) || !entry.ends_with(kTemporarySuffix)) return 0;
    entry.remove_prefix(prefix.size());
    entry.remove_suffix(kTemporarySuffix.size());
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), pid);
    if (error != std::errc() || end == entry.data() + entry.size() || *end != '.') return 0;
    return pid;
}

bool process_lives(pid_t pid) { return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM; }

} // namespace

void remove_leftover_temporaries(int folder_fd, const std::string& name) {
    const int listed = duplicate_fd(folder_fd);
    DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!listing) {
        if (listed >= 0) ::close(listed);
        return;
    }
    ::rewinddir(listing);
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(listing)) {
        const pid_t writer = writer_of_temporary(entry->d_name, name);
        struct stat info {};
        if (writer > 0 && !process_lives(writer) &&
            ::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::geteuid()) {
            leftovers.emplace_back(entry->d_name);
        }
    }
    ::closedir(listing);
    for (const auto& leftover : leftovers) (void)::unlinkat(folder_fd, leftover.c_str(), 0);
}

} // namespace dovrel::durable
