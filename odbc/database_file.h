#pragma once
// The file a file-backed database (SQLite) keeps its data in, as its connection opened it. A file
// deleted and created again, or renamed over, under an open connection leaves that connection on the
// old, unlinked file: it still reads and answers there while every new connection uses the new file.
// Comparing the file's identity (device and inode) with the one the path names now tells.

#include <sql.h>

#include <string>
#include <sys/types.h>

namespace dovrel::odbc {

class DatabaseFile {
public:
    DatabaseFile() = default;
    // The file behind a connected handle, when the driver keeps its database in one (SQLite names it
    // as the database name); nothing for a server database, which costs no check later.
    static DatabaseFile of_connection(SQLHDBC handle);
    // Whether the driver runs the database inside the process (SQLite: a file or memory), so that
    // the connection has no server and no socket.
    static bool in_process(SQLHDBC handle);
    // The file at path as it is now (path made absolute against the current folder).
    static DatabaseFile at(const std::string& path);

    bool file_backed() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }
    // Whether both name the same file (path and identity); two without a file are the same too.
    bool same_file(const DatabaseFile& other) const {
        return m_path == other.m_path && m_device == other.m_device && m_inode == other.m_inode;
    }
    // Whether the path now names another file than the one taken, or none at all (one stat call).
    bool replaced() const;

private:
    std::string m_path;  // empty: no file to watch
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

} // namespace dovrel::odbc
