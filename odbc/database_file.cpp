#include "odbc/database_file.h"

#include "odbc/connection_info.h"

#include <sqlext.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

namespace dovrel::odbc {

bool DatabaseFile::in_process(SQLHDBC handle) {
    return connection_info(handle, SQL_DBMS_NAME).rfind("SQLite", 0) == 0;
}

DatabaseFile DatabaseFile::of_connection(SQLHDBC handle) {
    // Only SQLite's drivers keep the database in a file named by the database name.
    if (!in_process(handle)) return {};
    return at(connection_info(handle, SQL_DATABASE_NAME));
}

DatabaseFile DatabaseFile::at(const std::string& path) {
    DatabaseFile file;
    if (path.empty()) return file;
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    if (error) return file;
    struct stat status {};
    // Nothing there (an in-memory database, a URI): nothing to compare with later.
    if (::stat(absolute.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return file;
    file.m_path = absolute.string();
    file.m_device = status.st_dev;
    file.m_inode = status.st_ino;
    return file;
}

bool DatabaseFile::replaced() const {
    if (m_path.empty()) return false;
    struct stat status {};
    if (::stat(m_path.c_str(), &status) != 0) return errno == ENOENT || errno == ENOTDIR;
    return status.st_dev != m_device || status.st_ino != m_inode;
}

} // namespace dovrel::odbc
