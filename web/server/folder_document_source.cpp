/*
 * Reads a document by opening root/path under the folder given at construction. It returns the
 * bytes only when that path names a regular file no larger than max_size, and nothing otherwise.
 */
#include "web/server/folder_document_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dovrel::web {

std::optional<std::string> FolderDocumentSource::read(const std::string& path, std::size_t max_size) const {
    // The server hands only checked paths; the final link is still not followed.
    int fd = ::open((m_root + "/" + path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    std::optional<std::string> result;
    // fstat on the open descriptor checks the same file that is then read, and the size is checked
    // before the buffer is allocated.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) <= max_size) {
        std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
        std::size_t done = 0;
        // read may return fewer bytes than asked, so it is repeated. A zero or an error ends the
        // loop, and the buffer is cut to the bytes actually read.
        while (done < bytes.size()) {
            ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
        result = std::move(bytes);
    }
    ::close(fd);
    return result;
}

} // namespace dovrel::web
