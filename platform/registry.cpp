/*
 * Keeps a registry on disk. Each hive is a root folder, each key a folder named by
 * key_folder_name, and each key's name and values live in its ".values" file, written with
 * encode_key_file. Readers read that file without locking. Every change goes through modify:
 * locate the folders, create missing levels if asked, take the key's ".lock", read the file again,
 * apply the change and write it atomically, retrying while the key disappears underneath.
 * delete_key renames the key's folder aside under its lock before removing it. Value names are
 * compared through fold_name, and their case is kept as first written.
 */
#include "platform/registry.h"

#include "platform/file_util.h"
#include "platform/base_dirs.h"
#include "platform/registry_file.h"
#include "runtime/text.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <atomic>
#include <filesystem>

namespace dovrel::platform {

namespace {

constexpr std::string_view kValuesFile = "/.values";
constexpr std::string_view kLockFile = "/.lock";
// Bounds modify's retries, so that keys deleted again and again cannot make it loop forever.
constexpr int kAttempts = 20;

const std::string kNoSuchKey = "unable to open key: no such key";
const std::string kNoSuchValue = "unable to get value: no such value";

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> split_key(std::string_view key) {
    std::vector<std::string> parts;
    while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
    while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
    if (key.empty()) return parts;
    size_t start = 0;
    for (;;) {
        const size_t sep = key.find('\\', start);
        parts.emplace_back(key.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
        if (sep == std::string_view::npos) break;
        start = sep + 1;
    }
    return parts;
}

// A linear search that returns the first value whose folded name matches.
std::optional<size_t> find_value(const RegistryValues& values, std::string_view name) {
    const std::string folded = fold_name(name);
    for (size_t i = 0; i < values.size(); ++i) {
        if (fold_name(values[i].first) == folded) return i;
    }
    return std::nullopt;
}

void set_value(RegistryValues& values, std::string_view name, std::string_view value) {
    if (auto at = find_value(values, name)) {
        values[*at].second = value;  // keeps its place and the case it was first written with
    } else {
        values.emplace_back(name, value);
    }
}

Result<KeyFile> read_key_file(const std::string& folder) {
    const std::string path = folder + std::string(kValuesFile);
    // A folder without a values file is a key without values, named from its folder. When the
    // folder is missing too, the code falls through to a read that fails.
    if (::access(path.c_str(), F_OK) != 0 && is_directory(folder)) {
        // A folder whose creator has not yet written its file: a key without values.
        const auto slash = folder.find_last_of('/');
        return KeyFile{name_from_folder(folder.substr(slash + 1)), {}};
    }
    auto text = read_file_limited(folder + std::string(kValuesFile), kMaxKeyFileSize);
    // Only a read failure on a folder that exists reports its real cause; a missing folder is
    // reported as kNoSuchKey.
    if (!text.ok()) return make_error(is_directory(folder) ? text.error() : kNoSuchKey);
    return decode_key_file(*text);
}

} // namespace

// folders has one more entry than names, with the root first, so folder() is the key's own folder,
// or the root when names is empty.
struct Registry::KeyLocation {
    std::string root;
    std::vector<std::string> names;    // the key path's names as given
    std::vector<std::string> folders;  // the folder of each level, root first
    mode_t folder_mode;
    mode_t file_mode;
    const std::string& folder() const { return folders.back(); }
};

std::string hive_name(Hive hive) {
    return hive == Hive::current_user ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

Result<std::pair<Hive, std::string>> parse_registry_path(std::string_view full_path) {
    const size_t sep = full_path.find('\\');
    // The head is upper-cased before matching: "hkcu\Software" gives current_user with "Software",
    // and a path with no backslash gives an empty rest.
    const std::string head = ascii_upper(full_path.substr(0, sep));
    const std::string rest = sep == std::string_view::npos ? std::string() : std::string(full_path.substr(sep + 1));
    if (head == "HKEY_CURRENT_USER" || head == "HKCU") return std::pair{Hive::current_user, rest};
    if (head == "HKEY_LOCAL_MACHINE" || head == "HKLM") return std::pair{Hive::local_machine, rest};
    return make_error("bad root name \"" + head + "\"");
}

RegistryRoots RegistryRoots::from_environment() {
    return RegistryRoots{user_config_home() + "/dovrel/registry", machine_root() + "/registry"};
}

Registry::Registry(RegistryRoots roots) : m_roots(std::move(roots)) {}

Result<Registry::KeyLocation> Registry::locate(Hive hive, std::string_view key) const {
    KeyLocation location;
    const bool user = hive == Hive::current_user;
    location.root = user ? m_roots.current_user : m_roots.local_machine;
    // The user hive's folders are 0700 and the machine hive's are 0755.
    location.folder_mode = user ? 0700 : 0755;
    // Values hold secrets (the settings pages' passwords): readable by their owner only, in either hive.
    location.file_mode = 0600;
    location.names = split_key(key);
    location.folders.push_back(location.root);
    for (const auto& name : location.names) {
        auto folder = key_folder_name(name);
        // One name refused by key_folder_name fails the whole path, so no folder is ever built
        // from a partial key.
        if (!folder.ok()) return make_error("bad key name \"" + std::string(key) + "\": " + folder.error());
        location.folders.push_back(location.folders.back() + "/" + *folder);
    }
    return location;
}

Status Registry::create_key(const KeyLocation& location) const {
    // Each level is made with a single mkdir, and EEXIST is accepted, so several writers that
    // create the same chain at once all succeed.
    Status root = make_directories(location.root, location.folder_mode);
    if (!root.ok()) return make_error("unable to create key: " + root.error());
    for (size_t i = 0; i < location.names.size(); ++i) {
        const std::string& folder = location.folders[i + 1];
        if (::mkdir(folder.c_str(), location.folder_mode) != 0 && errno != EEXIST) {
            return make_error("unable to create key: " + errno_text(errno));
        }
        // A new key records the name it was created with; an existing one keeps its file.
        const std::string file = folder + std::string(kValuesFile);
        if (::access(file.c_str(), F_OK) == 0) continue;
        // The exclusive create lets the first writer's name stand, and ErrorCode::exists from a
        // concurrent creator is accepted, so a key keeps the case of its first creation.
        Status made = create_file_exclusively(file, encode_key_file({location.names[i], {}}), location.file_mode);
        if (!made.ok() && made.error_code() != ErrorCode::exists) return make_error("unable to create key: " + made.error());
    }
    return ok_status();
}

template <typename Change>
Status Registry::modify(Hive hive, std::string_view key, bool create, Change change) const {
    auto location = locate(hive, key);
    if (!location.ok()) return make_error(location.error());
    if (location->names.empty()) return make_error("cannot change the values of a hive's root");
    std::string last_error;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (create) {
            Status made = create_key(*location);
            if (!made.ok()) {
                last_error = made.error();
                continue;  // a parent may have been deleted under us
            }
        } else if (!is_directory(location->folder())) {
            return make_error(kNoSuchKey);
        }
        // The lock lives inside the key's folder, so removing the key also removes its lock file.
        auto lock = FileLock::acquire(location->folder() + std::string(kLockFile));
        if (!lock.ok()) {
            last_error = "unable to lock key: " + lock.error();
            // Only a key deleted under us is tried again: a lock that was held has had its wait.
            if (is_directory(location->folder())) return make_error(last_error);
            // Without create, a vanished key is not brought back.
            if (!create) return make_error(kNoSuchKey);
            continue;
        }
        // Reading after the lock is taken makes the change apply to the values left by the last
        // writer, not to an earlier read.
        auto file = read_key_file(location->folder());
        if (!file.ok()) {
            // The key was deleted between our check and our lock.
            last_error = file.error();
            if (!create) return make_error(file.error());
            continue;
        }
        Status changed = change(file->values);
        // A change that refuses returns its own error, and nothing is written.
        if (!changed.ok()) return changed;
        Status written = write_file_atomically(location->folder() + std::string(kValuesFile), encode_key_file(*file),
                                               location->file_mode);
        if (!written.ok()) return make_error("unable to set value: " + written.error());
        return ok_status();
    }
    // Reached only when every attempt met a vanished key or a failed creation; the last cause is
    // reported.
    return make_error(last_error);
}

Result<std::string> Registry::read(Hive hive, std::string_view key, std::string_view name) const {
    // Reads take no lock; readers depend on the values file being replaced whole by
    // write_file_atomically.
    auto all = values(hive, key);
    if (!all.ok()) return make_error(all.error());
    if (auto at = find_value(*all, name)) return (*all)[*at].second;
    return make_error(kNoSuchValue);
}

Status Registry::write(Hive hive, std::string_view key, std::string_view name, std::string_view value) const {
    // Writes create the key and any missing parents; an existing value keeps its place and the
    // case of its name.
    return modify(hive, key, true, [&](RegistryValues& values) {
        set_value(values, name, value);
        return ok_status();
    });
}

Status Registry::write_values(Hive hive, std::string_view key, const RegistryValues& new_values) const {
    return modify(hive, key, true, [&](RegistryValues& values) {
        // Values are applied in order, so of two names that fold alike in new_values the later
        // value wins.
        for (const auto& [name, value] : new_values) set_value(values, name, value);
        return ok_status();
    });
}

Status Registry::delete_value(Hive hive, std::string_view key, std::string_view name) const {
    // create is false, so deleting from a missing key gives kNoSuchKey instead of creating the
    // key.
    return modify(hive, key, false, [&](RegistryValues& values) -> Status {
        auto at = find_value(values, name);
        if (!at) return make_error("unable to delete value: no such value");
        values.erase(values.begin() + static_cast<std::ptrdiff_t>(*at));
        return ok_status();
    });
}

Status Registry::delete_key(Hive hive, std::string_view key) const {
    auto location = locate(hive, key);
    if (!location.ok()) return make_error(location.error());
    if (location->names.empty()) return make_error("cannot delete a hive's root");
    if (!is_directory(location->folder())) return make_error(kNoSuchKey);
    auto lock = FileLock::acquire(location->folder() + std::string(kLockFile));
    // A failed lock on a folder that has since vanished counts as "no such key"; otherwise the
    // lock's error is reported.
    if (!lock.ok()) return make_error(is_directory(location->folder()) ? "unable to delete key: " + lock.error() : kNoSuchKey);
    // Move the key aside in one step, so that no writer ever sees half of it; writers that wait on
    // our lock find their lock file gone and create the key afresh.
    static std::atomic<unsigned> counter{0};
    // This is valid because names is not empty here, so folders holds at least the root and the
    // key.
    const std::string parent = location->folders[location->folders.size() - 2];
    const std::string grave =
        parent + "/.deleted." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    if (::rename(location->folder().c_str(), grave.c_str()) != 0) {
        return make_error("unable to delete key: " + errno_text(errno));
    }
    // The lock is released only after the rename; its file now lies inside the grave, which sends
    // waiting writers back to recreate the key.
    lock->release();
    std::error_code ignored;
    // Removal errors are ignored, because the key no longer exists under its name.
    std::filesystem::remove_all(grave, ignored);
    return ok_status();
}

bool Registry::key_exists(Hive hive, std::string_view key) const {
    auto location = locate(hive, key);
    // Only the folder is checked, so a folder that has no values file yet counts as an existing
    // key.
    return location.ok() && is_directory(location->folder());
}

Result<RegistryValues> Registry::values(Hive hive, std::string_view key) const {
    auto location = locate(hive, key);
    if (!location.ok()) return make_error(location.error());
    // The hive's root never has values.
    if (location->names.empty()) return RegistryValues{};
    auto file = read_key_file(location->folder());
    if (!file.ok()) return make_error(file.error());
    return std::move(file->values);
}

Result<std::vector<std::string>> Registry::subkeys(Hive hive, std::string_view key) const {
    auto location = locate(hive, key);
    if (!location.ok()) return make_error(location.error());
    DIR* dir = ::opendir(location->folder().c_str());
    if (!dir) {
        // A root folder that does not exist yet has no subkeys, while a missing key is an error.
        if (location->names.empty()) return std::vector<std::string>{};
        return make_error(kNoSuchKey);
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string folder_name = entry->d_name;
        // Skips ".", ".." and every dot name, which covers graves of deleted keys.
        if (folder_name.empty() || folder_name[0] == '.') continue;
        const std::string folder = location->folder() + "/" + folder_name;
        if (!is_directory(folder)) continue;
        auto file = read_key_file(folder);
        // The name recorded in the key's file is preferred, with the folder-derived name as a
        // fallback when the file cannot be read.
        names.push_back(file.ok() ? file->name : name_from_folder(folder_name));
    }
    ::closedir(dir);
    // Names are sorted by their folded form, and ties are broken by byte order so that the order
    // is always the same.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string fa = fold_name(a);
        const std::string fb = fold_name(b);
        return fa != fb ? fa < fb : a < b;
    });
    return names;
}

} // namespace dovrel::platform
