#include "runtime/temporary_names.h"

#include "runtime/fd_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace dovrel::durable {

namespace {

constexpr std::string_view kTemporarySuffix = ".tmp";
// What ".<name>.<pid>.<n>.tmp" adds to the name at most: two dots, a pid of 10 digits, a dot, a
// counter of 20 digits and the suffix.
constexpr std::size_t kTemporaryAddition = 2 + 10 + 1 + 20 + kTemporarySuffix.size();
constexpr std::size_t kLongestWholeName = NAME_MAX - kTemporaryAddition;
constexpr std::size_t kHashDigits = 16;

// FNV-1a: the same number for the same name in every process and build.
std::uint64_t name_hash(const std::string& name) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const unsigned char byte : name) {
        hash ^= byte;
        hash *= 1099511628211ULL;
    }
    return hash;
}

// The name as the temporary names of its file hold it: whole where it fits whatever the pid and
// counter, else its beginning and a hash of it all, so that every writer and the cleanup make the
// same one from the name alone.
std::string name_in_temporaries(const std::string& name) {
    if (name.size() <= kLongestWholeName) return name;
    char hash[kHashDigits + 1];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(name_hash(name)));
    return name.substr(0, kLongestWholeName - 1 - kHashDigits) + "~" + hash;
}

} // namespace

std::string temporary_name_for(const std::string& name) {
    static std::atomic<unsigned long> counter{0};
    return "." + name_in_temporaries(name) + "." + std::to_string(::getpid()) + "." + std::to_string(++counter) +
           std::string(kTemporarySuffix);
}

namespace {

// The pid in a temporary name ".<name>.<pid>.<n>.tmp" that starts with prefix (".<name>."), or 0
// for another name.
pid_t writer_of_temporary(std::string_view entry, const std::string& prefix) {
    if (!entry.starts_with(prefix) || !entry.ends_with(kTemporarySuffix)) return 0;
    entry.remove_prefix(prefix.size());
    entry.remove_suffix(kTemporarySuffix.size());
    // "<pid>.<n>" and nothing else: ".rules.dvr.1.<pid>.<n>.tmp" belongs to "rules.dvr.1", not to a
    // writer 1 of "rules.dvr".
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), pid);
    if (error != std::errc() || end == entry.data() + entry.size() || *end != '.') return 0;
    const std::string_view counter = entry.substr(static_cast<std::size_t>(end - entry.data()) + 1);
    if (counter.empty() || counter.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    return pid;
}

bool process_lives(pid_t pid) { return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM; }

} // namespace

void remove_leftover_temporaries(int folder_fd, const std::string& name) {
    remove_leftover_temporaries(folder_fd, std::vector<std::string>{name});
}

void remove_leftover_temporaries(int folder_fd, const std::vector<std::string>& names) {
    const int listed = duplicate_fd(folder_fd);
    DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!listing) {
        if (listed >= 0) ::close(listed);
        return;
    }
    std::vector<std::string> prefixes;
    for (const auto& name : names) prefixes.push_back("." + name_in_temporaries(name) + ".");
    ::rewinddir(listing);
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(listing)) {
        pid_t writer = 0;
        for (auto prefix = prefixes.begin(); writer == 0 && prefix != prefixes.end(); ++prefix) {
            writer = writer_of_temporary(entry->d_name, *prefix);
        }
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
