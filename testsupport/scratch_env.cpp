/*
 * Gives the test process one scratch folder in /tmp, made on first use and removed at exit unless
 * DOVREL_KEEP_SCRATCH is set. It also provides helpers built on that folder: fresh subfolders, and
 * the environment variables DOVREL_ROOT, XDG_* and HOME set to private subfolders. The remaining
 * helpers read a whole file and find the source and build folders from the environment, with "."
 * as fallback.
 */
#include "testsupport/scratch_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace dovrel::test {

namespace fs = std::filesystem;

namespace {

std::string& scratch_storage() {
    // scratch_dir and the exit handler both reach this one string through the function.
    static std::string dir;
    return dir;
}

std::string env_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

} // namespace

const std::string& scratch_dir() {
    auto& dir = scratch_storage();
    if (dir.empty()) {
        // Short paths under /tmp: local socket names must stay below 108 bytes.
        std::string pattern = "/tmp/dovrel-test-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create scratch folder");
        dir = pattern;
        if (!std::getenv("DOVREL_KEEP_SCRATCH")) {
            std::atexit([] {
                std::error_code ec;
                fs::remove_all(scratch_storage(), ec);
            });
        }
    }
    return dir;
}

std::string make_scratch_subdir(const std::string& name) {
    fs::path dir = fs::path(scratch_dir()) / name;
    // Removing first makes each call start from an empty folder. Filesystem errors throw.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

void install_scratch_environment() {
    const fs::path root(scratch_dir());
    const auto set = [&](const char* var, const char* sub) {
        fs::path dir = root / sub;
        fs::create_directories(dir);
        // Replacing the rights gives 0700 even when the folder already existed with others.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
        // The third argument 1 overwrites any value already set.
        setenv(var, dir.c_str(), 1);
    };
    set("DOVREL_ROOT", "machine");
    set("XDG_CONFIG_HOME", "config");
    set("XDG_DATA_HOME", "data");
    set("XDG_RUNTIME_DIR", "run");
    set("HOME", "home");
}

std::string read_text_file(const std::string& path) {
    // A missing file gives an empty string. Binary mode keeps the bytes unchanged.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Any value, even an empty one, turns verbose output on.
bool verbose() { return std::getenv("DOVREL_TEST_VERBOSE") != nullptr; }

// An unset or empty variable falls back to the current folder.
std::string source_dir() { return env_or("DOVREL_SOURCE_DIR", "."); }
std::string binary_dir() { return env_or("DOVREL_BINARY_DIR", "."); }

std::string dovrel_executable() { return binary_dir() + "/dovrel"; }

} // namespace dovrel::test
