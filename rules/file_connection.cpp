#include "rules/file_connection.h"

#include <QDir>
#include <QFileInfo>

namespace dovrel::rules {

namespace {

// A value that holds a separator or a brace is enclosed in braces, as ODBC connection strings quote.
std::string odbc_value(const std::string& value) {
    if (value.find_first_of(";{}") == std::string::npos) return value;
    std::string out = "{";
    for (char c : value) {
        out.push_back(c);
        if (c == '}') out.push_back('}');
    }
    out.push_back('}');
    return out;
}

} // namespace

std::optional<Result<FileConnection>> resolve_file_connection(const std::string& connection,
                                                              const std::string& last_file) {
    constexpr std::string_view prefix = "file:";
    if (!connection.starts_with(prefix)) return std::nullopt;
    QString path = QString::fromStdString(connection.substr(prefix.size()));
    if (QDir::isRelativePath(path)) {
        // A relative file lies beside the rule file the port names; without that name (a damaged port key)
        // the working directory would be a guess, where an empty SQLite file would be made.
        if (last_file.empty()) {
            return Result<FileConnection>(make_error("the relative path " + path.toStdString() +
                                                     " needs the port's rule file name (LastFileName), which is missing"));
        }
        path = QDir(QFileInfo(QString::fromStdString(last_file)).absolutePath()).filePath(path);
    }
    path = QDir::cleanPath(QDir(path).absolutePath());
    FileConnection out{path.toStdString(), connection};
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == "mdb" || suffix == "xls") {
        return Result<FileConnection>(make_error(
            "Microsoft Access and Excel files (." + suffix.toStdString() + ") have no ODBC driver on this system: " +
            out.path));
    }
    if (suffix == "db" || suffix == "sqlite" || suffix == "sqlite3") {
        out.connection = "Driver=SQLite3;Database=" + odbc_value(out.path);
    }
    return Result<FileConnection>(std::move(out));
}

} // namespace dovrel::rules
