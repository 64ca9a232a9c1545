/*
 * Finds the user's home and data folders from the environment, falling back on the password
 * database and then on "/".
 */
#include "runtime/base_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace dovrel::runtime {

std::string absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return {};
    return value;
}

std::string home_dir() {
    std::string home = absolute_env("HOME");
    if (!home.empty()) return home;
    // Used when $HOME is unset or relative: the effective uid's entry in the password database.
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

std::string user_data_home() {
    std::string dir = absolute_env("XDG_DATA_HOME");
    return dir.empty() ? home_dir() + "/.local/share" : dir;
}

} // namespace dovrel::runtime
