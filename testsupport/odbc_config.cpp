/*
 * Builds a process-private ODBC setup in a scratch folder: install_odbc_config() writes
 * odbcinst.ini and an empty odbc.ini once and points ODBCSYSINI and ODBCINI at them. Data sources
 * added later are kept by name in a static map, and each addition rewrites odbc.ini from the whole
 * map, so adding a name twice replaces its section.
 */
#include "testsupport/odbc_config.h"

#include "testsupport/scratch_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace dovrel::test {

namespace fs = std::filesystem;

namespace {

std::string find_driver(const std::string& file) {
    // Folders are tried in order and the first match wins.
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc", "/usr/lib/odbc",
                            "/usr/local/lib/odbc", "/usr/lib64", "/usr/lib"}) {
        const fs::path path = fs::path(dir) / file;
        if (fs::exists(path)) return path.string();
    }
    return file; // left to the driver manager's own search
}

std::map<std::string, std::string>& data_sources() {
    static std::map<std::string, std::string> sections;
    return sections;
}

void write_data_sources() {
    std::ofstream out(install_odbc_config() + "/odbc.ini", std::ios::trunc);
    for (const auto& [name, body] : data_sources()) out << "[" << name << "]\n" << body << "\n";
}

} // namespace

const std::string& install_odbc_config() {
    // A function-local static is initialized once, so the files are written and the variables set
    // only on the first call.
    static const std::string dir = [] {
        const std::string folder = make_scratch_subdir("odbc");
        std::ofstream drivers(folder + "/odbcinst.ini");
        drivers << "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=" << find_driver("libsqlite3odbc.so") << "\n\n"
                << "[PostgreSQL Unicode]\nDescription=PostgreSQL ODBC driver (Unicode version)\nDriver="
                << find_driver("psqlodbcw.so") << "\n\n"
                << "[PostgreSQL ANSI]\nDescription=PostgreSQL ODBC driver (ANSI version)\nDriver="
                << find_driver("psqlodbca.so") << "\n";
        drivers.close();
        std::ofstream(folder + "/odbc.ini").close();
        // The last argument 1 overwrites any value inherited from the environment.
        setenv("ODBCSYSINI", folder.c_str(), 1);
        setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);
        return folder;
    }();
    return dir;
}

void add_odbc_data_source(const std::string& name, const std::string& driver,
                          const std::vector<std::pair<std::string, std::string>>& attributes) {
    install_odbc_config();
    std::ostringstream body;
    body << "Driver=" << driver << "\n";
    for (const auto& [key, value] : attributes) body << key << "=" << value << "\n";
    data_sources()[name] = body.str();
    write_data_sources();
}

// E.g. "/tmp/a.db" gives "Driver=SQLite3;Database=/tmp/a.db"; the call first makes sure that the
// SQLite3 driver entry exists.
std::string sqlite_connection_string(const std::string& database_path) {
    install_odbc_config();
    return "Driver=SQLite3;Database=" + database_path;
}

} // namespace dovrel::test
