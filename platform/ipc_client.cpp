#include "platform/ipc_client.h"

#include "platform/file_util.h"
#include "platform/ipc_wire.h"
#include "runtime/tcl_values.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dovrel::platform {

namespace {

using Clock = std::chrono::steady_clock;

// A connected socket, closed on destruction.
class Connection {
public:
    explicit Connection(int fd) : m_fd(fd) {}
    ~Connection() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// How long a post may take, its connect and its write together.
constexpr std::chrono::milliseconds kPostTimeout{5000};

enum class ConnectError { none, no_server, busy, other };

// Connects without blocking: a blocking connect to a server that stopped taking connections (its
// event loop held up) waits, once that server's queue of waiting connections is full, until the
// server takes one again, however long that is. A full queue is tried again until the deadline.
Result<int> connect_to(const std::string& path, const std::string& name, Clock::time_point deadline,
                       ConnectError* why = nullptr) {
    const auto fail = [&](ConnectError kind, std::string text) -> Result<int> {
        if (why) *why = kind;
        return make_error(std::move(text));
    };
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return fail(ConnectError::other, "socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = -1;
    for (;;) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return fail(ConnectError::other, errno_text(errno));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
        const int error = errno;
        ::close(fd);
        if (error != EAGAIN) return fail(ConnectError::no_server, "no server named \"" + name + "\"");
        if (Clock::now() >= deadline) {
            return fail(ConnectError::busy, "server \"" + name + "\" takes no connections now");
        }
        ::poll(nullptr, 0, 20);
    }
    // A socket in our private folder is ours; a server of another user would be an impostor.
    const auto uid = peer_uid(fd);
    if (!uid || *uid != ::geteuid()) {
        ::close(fd);
        return fail(ConnectError::other, "server \"" + name + "\" runs as another user");
    }
    if (why) *why = ConnectError::none;
    return fd;
}

Result<std::string> socket_path_of(std::string_view name) {
    auto socket_name = ipc_socket_name(name);
    if (!socket_name.ok()) return make_error(socket_name.error());
    auto dir = ipc_socket_dir();
    if (!dir.ok()) return make_error(dir.error());
    return *dir + "/" + *socket_name;
}

// Waits until the socket is ready for the events; false once the deadline has passed.
bool ready_before(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd wait{fd, events, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready > 0 || (ready < 0 && errno != EINTR)) return true;  // the next call says what it was
    }
}

// Writes without blocking: a server whose process is held reads nothing, and a request larger than
// the socket's buffer would wait for it however long. A request cut short is never served.
Status send_all(int fd, const std::string& name, std::string_view data, Clock::time_point deadline) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            done += static_cast<size_t>(n);
        } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return make_error("cannot send to \"" + name + "\": " + errno_text(errno));
        } else if (!ready_before(fd, POLLOUT, deadline)) {
            return make_error("server \"" + name + "\" did not take the request in time");
        }
    }
    return ok_status();
}

Result<std::string> exchange(int fd, const std::string& name, std::string_view command_line,
                             Clock::time_point deadline) {
    if (command_line.size() + 1 > kMaxIpcFrame) return make_error("command line too long");
    Status sent = send_all(fd, name, encode_frame(FrameKind::request_wait, command_line), deadline);
    if (!sent.ok()) return make_error(sent.error());
    // Written whole: unless the server is seen to drop it unread, it may carry it out.
    const auto unanswered = [](std::string text) { return make_error(std::move(text), ErrorCode::unanswered); };
    std::string buffer;
    char chunk[4096];
    for (;;) {
        auto frame = take_frame(buffer);
        if (!frame.ok()) return unanswered("bad answer from \"" + name + "\": " + frame.error());
        if (*frame) {
            if ((*frame)->kind == FrameKind::result) return std::move((*frame)->payload);
            if ((*frame)->kind == FrameKind::error) return make_error(std::move((*frame)->payload));
            return unanswered("bad answer from \"" + name + "\"");
        }
        if (!ready_before(fd, POLLIN, deadline)) return unanswered("no answer from \"" + name + "\" in time");
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        // A local socket closed with our bytes still unread in it (or never accepted) shows as a
        // reset: the server never had the request whole, so it cannot carry it out.
        if (n < 0 && errno == ECONNRESET) {
            return make_error("server \"" + name + "\" closed the connection without reading the request");
        }
        if (n <= 0) return unanswered("server \"" + name + "\" closed the connection without an answer");
        buffer.append(chunk, static_cast<size_t>(n));
    }
}

} // namespace

bool ipc_server_exists(std::string_view name) {
    auto path = socket_path_of(name);
    if (!path.ok()) return false;
    // A server whose queue of waiting connections is full is there all the same.
    ConnectError why = ConnectError::none;
    auto fd = connect_to(*path, std::string(name), Clock::now(), &why);
    if (!fd.ok()) return why == ConnectError::busy;
    ::close(*fd);
    return true;
}

std::vector<std::string> ipc_server_names() {
    std::vector<std::string> names;
    auto dir = ipc_socket_dir();
    if (!dir.ok()) return names;
    DIR* listing = ::opendir(dir->c_str());
    if (!listing) return names;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_type != DT_SOCK && entry->d_type != DT_UNKNOWN) continue;
        const std::string name = entry->d_name;
        if (ipc_socket_name(name).ok() && name.find(".lock") == std::string::npos) names.push_back(name);
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

Result<std::string> ipc_find_server(std::string_view pattern) {
    for (const auto& name : ipc_server_names()) {
        if (tcl::glob_match(pattern, name, true) && ipc_server_exists(name)) return name;
    }
    return make_error("no server matches \"" + std::string(pattern) + "\"");
}

Result<std::string> ipc_send(std::string_view name, std::string_view command_line, std::chrono::milliseconds timeout) {
    auto path = socket_path_of(name);
    if (!path.ok()) return make_error(path.error());
    const auto deadline = Clock::now() + timeout;
    auto fd = connect_to(*path, std::string(name), deadline);
    if (!fd.ok()) return make_error(fd.error());
    Connection connection(*fd);
    return exchange(connection.fd(), std::string(name), command_line, deadline);
}

Status ipc_post(std::string_view name, std::string_view command_line) {
    if (command_line.size() + 1 > kMaxIpcFrame) return make_error("command line too long");
    auto path = socket_path_of(name);
    if (!path.ok()) return make_error(path.error());
    const auto deadline = Clock::now() + kPostTimeout;
    auto fd = connect_to(*path, std::string(name), deadline);
    if (!fd.ok()) return make_error(fd.error());
    Connection connection(*fd);
    return send_all(connection.fd(), std::string(name), encode_frame(FrameKind::request_no_wait, command_line), deadline);
}

} // namespace dovrel::platform
