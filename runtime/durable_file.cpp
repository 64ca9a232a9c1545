#include "runtime/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace dovrel::durable {

namespace {

constexpr std::string_view kTempSuffix = ".tmp";
// As many links in a row as the kernel follows in one path before it says ELOOP.
constexpr int kMaxLinkHops = 40;

std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// ".<name>.<pid>.<n>.tmp" in the target's folder: hidden from every reader of the folder, and no
// other writer (another process, another thread) uses it at the same moment.
std::string temporary_name_for(const std::string& path) {
    static std::atomic<unsigned long> counter{0};
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(++counter) +
           std::string(kTempSuffix);
}

Error errno_error(const std::string& what, int error) { return make_error(what + ": " + std::strerror(error)); }

Result<std::string> link_text(const std::string& link) {
    std::string text(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), text.data(), text.size());
        if (n < 0) return make_error(std::strerror(errno));
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

} // namespace

Result<std::string> replacement_target(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < kMaxLinkHops; ++hops) {
        struct stat info {};
        // Anything but a link (a missing name included) is written as named; the write says what is wrong.
        if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
        if (info.st_uid != ::geteuid() && info.st_uid != 0) {
            return make_error("cannot replace \"" + path + "\": \"" + at + "\" is a symbolic link of another user");
        }
        auto leads_to = link_text(at);
        if (!leads_to) return make_error("cannot read the link \"" + at + "\": " + leads_to.error());
        at = !leads_to->empty() && leads_to->front() == '/' ? *leads_to : folder_of(at) + "/" + *leads_to;
    }
    return errno_error("cannot replace \"" + path + "\"", ELOOP);
}

Result<DurableFile> DurableFile::create(std::string path, mode_t mode, Placement placement) {
    // A new name never follows a link: a link there takes the name like any file.
    std::string target = path;
    if (placement == Placement::replace) {
        auto resolved = replacement_target(path);
        if (!resolved) return make_error(resolved.error());
        target = std::move(*resolved);
    }
    std::string temp = temporary_name_for(target);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // The temporary name is ours alone: the error names the file the caller writes.
    if (fd < 0) return errno_error("cannot create \"" + path + "\"", errno);
    DurableFile file(std::move(path), std::move(target), std::move(temp), fd, placement);
    // The creation mode is filtered by the umask; the file must carry exactly the mode asked for.
    if (::fchmod(fd, mode) != 0) return errno_error("cannot set the mode of \"" + file.m_path + "\"", errno);
    return file;
}

DurableFile::DurableFile(std::string path, std::string target, std::string temp, int fd, Placement placement)
    : m_path(std::move(path)), m_target(std::move(target)), m_temp(std::move(temp)), m_placement(placement), m_fd(fd) {}

DurableFile::DurableFile(DurableFile&& other) noexcept
    : m_path(std::move(other.m_path)), m_target(std::move(other.m_target)), m_temp(std::move(other.m_temp)),
      m_placement(other.m_placement), m_fd(std::exchange(other.m_fd, -1)) {
    other.m_temp.clear();
}

DurableFile& DurableFile::operator=(DurableFile&& other) noexcept {
    if (this != &other) {
        discard();
        m_path = std::move(other.m_path);
        m_target = std::move(other.m_target);
        m_temp = std::move(other.m_temp);
        m_placement = other.m_placement;
        m_fd = std::exchange(other.m_fd, -1);
        other.m_temp.clear();
    }
    return *this;
}

DurableFile::~DurableFile() { discard(); }

void DurableFile::discard() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_temp.empty()) (void)::unlink(m_temp.c_str());
    m_temp.clear();
}

Status DurableFile::write(std::string_view data) {
    if (m_fd < 0) return make_error("\"" + m_path + "\" is not open for writing");
    while (!data.empty()) {
        const ssize_t n = ::write(m_fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error("cannot write \"" + m_path + "\"", errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok_status();
}

Status DurableFile::commit(bool sync_folder_now) {
    if (m_fd < 0) return make_error("\"" + m_path + "\" is not open for writing");
    const int synced = ::fsync(m_fd);
    const int sync_error = errno;
    const int closed = ::close(m_fd);
    const int close_error = errno;
    m_fd = -1;
    if (synced != 0) return errno_error("cannot write \"" + m_path + "\"", sync_error);
    if (closed != 0) return errno_error("cannot write \"" + m_path + "\"", close_error);
    if (m_placement == Placement::replace) {
        if (::rename(m_temp.c_str(), m_target.c_str()) != 0) return errno_error("cannot replace \"" + m_path + "\"", errno);
    } else {
        if (::link(m_temp.c_str(), m_target.c_str()) != 0) {
            const int error = errno;
            if (error == EEXIST) return make_error("\"" + m_path + "\" exists", ErrorCode::exists);
            return errno_error("cannot create \"" + m_path + "\"", error);
        }
        (void)::unlink(m_temp.c_str());
    }
    m_temp.clear();
    if (sync_folder_now) return sync_folder(folder_of(m_target));
    return ok_status();
}

Status write_file(const std::string& path, std::string_view data, mode_t mode, Placement placement) {
    auto file = DurableFile::create(path, mode, placement);
    if (!file) return make_error(file.error(), file.error_code());
    if (Status written = file->write(data); !written) return written;
    return file->commit();
}

Status sync_folder(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno_error("cannot open folder \"" + dir + "\"", errno);
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (synced != 0) return errno_error("cannot sync folder \"" + dir + "\"", error);
    return ok_status();
}

bool is_temporary_name(std::string_view name) {
    return name.size() > 1 + kTempSuffix.size() && name.front() == '.' &&
           name.substr(name.size() - kTempSuffix.size()) == kTempSuffix;
}

} // namespace dovrel::durable
