/*
 * Reads spool directory files and splits them into their parts. read_spool_file opens a name
 * inside an already opened folder and returns its raw bytes. It refuses symbolic links, anything
 * that is not a regular file, files with more than one link and files over the size limit.
 * parse_spool_file then decodes the bytes, turns every line end into LF, and takes the first line
 * as the recipient, the second as options and the rest as the text.
 */
#include "odbc/spool/spool_file.h"

#include "runtime/tcl_values.h"

#include <QString>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dovrel::odbc::spool {

namespace {

// The bytes are decoded as a whole, so a single invalid UTF-8 sequence anywhere makes the entire
// file be read as Latin-1, never part one and part the other.
std::string to_utf8(std::string_view bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError()) text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return text.toStdString();
}

// CR LF and lone CR become LF.
std::string normalise_line_ends(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\r') {
            out += '\n';
            // A CR directly followed by LF is one line end, so the LF is skipped: "a\r\nb" and
            // "a\rb" both become "a\nb".
            if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
        } else {
            out += in[i];
        }
    }
    return out;
}

std::string_view take_line(std::string_view& rest) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // With no LF left the line is all that remains and rest becomes empty, so a file holding only
    // a recipient gives an empty option line and empty text.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return line;
}

bool alert_option(std::string_view line) {
    auto words = tcl::split_list(line);
    if (!words) return false;
    // The line is read as name-value pairs, and the first "-alert" decides. A name with no value,
    // a line that does not split, or a value that is not a boolean all mean no alert.
    for (size_t i = 0; i + 1 < words->size(); i += 2) {
        if ((*words)[i] == "-alert") return tcl::get_boolean((*words)[i + 1]).value_or(false);
    }
    return false;
}

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

} // namespace

SpoolFile parse_spool_file(std::string_view content) {
    std::string text = normalise_line_ends(to_utf8(content));
    std::string_view rest = text;
    SpoolFile file;
    file.recipient = std::string(take_line(rest));
    file.alert = alert_option(take_line(rest));
    file.text = std::string(rest);
    return file;
}

Result<std::string> read_spool_file(int folder_fd, const std::string& name, const std::string& path,
                                    std::size_t max_size) {
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, which is reported apart. O_NONBLOCK keeps
    // a FIFO in the folder from blocking the open; the regular-file check below then rejects it.
    int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ELOOP) return make_error("\"" + path + "\" is a symbolic link, not followed");
    if (fd < 0) return make_error(errno_text("couldn't open \"" + path + "\""));
    struct stat st {};
    std::string data;
    std::string error;
    if (::fstat(fd, &st) != 0) {
        error = errno_text("couldn't read \"" + path + "\"");
    } else if (!S_ISREG(st.st_mode)) {
        error = "\"" + path + "\" is not a regular file";
    } else if (st.st_nlink > 1) {
        // A writer of the folder may have linked in a file that only we may read (where the kernel
        // lets anyone hard-link any file); what it holds must not go out.
        error = "\"" + path + "\" has " + std::to_string(st.st_nlink) +
                " links: not read, since another of its names may be a file its sender may not read";
    } else if (static_cast<std::uint64_t>(st.st_size) > max_size) {
        error = "\"" + path + "\" is larger than " + std::to_string(max_size) + " bytes";
    } else {
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = errno_text("error reading \"" + path + "\"");
                break;
            }
            if (n == 0) break;
            data.append(buffer, static_cast<size_t>(n));
            // The size is checked again while reading, since the file may grow after fstat. With
            // max_size 1048576, reading stops at the first chunk that passes that limit.
            if (data.size() > max_size) {
                error = "\"" + path + "\" is larger than " + std::to_string(max_size) + " bytes";
                break;
            }
        }
    }
    ::close(fd);
    if (!error.empty()) return make_error(error);
    return data;
}

} // namespace dovrel::odbc::spool
