/*
 * Turns SIGTERM and SIGHUP into Qt signals through a pipe. The handler writes the signal number as
 * one byte to the pipe, and a QSocketNotifier on the read end calls drain from the event loop,
 * which emits the matching signal. The pipe is process-wide, so only the object whose install
 * created it owns the handlers and tears them down. notify_service_manager works on its own and
 * sends a datagram to the socket named in NOTIFY_SOCKET.
 */
#include "platform/service_signals.h"

#include "platform/file_util.h"
#include "platform/signal_hold.h"

#include <QSocketNotifier>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace dovrel::platform {

namespace {

// Read end and write end; -1 marks that no object has installed the handlers.
int g_pipe[2] = {-1, -1};

void on_signal(int number) {
    // The write below may change errno, and the interrupted code may still depend on it.
    const int saved = errno;
    // Waits on what other processes hold end at a stop, before the event loop sees it.
    if (number == SIGTERM) note_stop_request();
    const char byte = static_cast<char>(number);
    // The pipe is non-blocking, so when it is full the byte is dropped instead of the handler
    // blocking.
    [[maybe_unused]] const ssize_t ignored = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

ServiceSignals::ServiceSignals(QObject* parent) : QObject(parent) {}

ServiceSignals::~ServiceSignals() {
    // Only an object whose install succeeded as far as the notifier restores and closes anything.
    if (!m_notifier) return;
    // The default actions are put back before the pipe is closed, so no handler runs with a closed
    // end.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    forget_stop_request();
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

Status ServiceSignals::install() {
    if (m_notifier) return ok_status();
    if (g_pipe[0] >= 0) return make_error("signals are already caught by another object");
    // O_CLOEXEC keeps the pipe out of started programs; O_NONBLOCK lets drain and the handler
    // never block.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return make_error("cannot create pipe: " + errno_text(errno));
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ServiceSignals::drain);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls interrupted by these signals resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGHUP, &action, nullptr) != 0) {
        return make_error("cannot catch signals: " + errno_text(errno));
    }
    // A signal that arrived while held is handled now, through the pipe.
    release_service_signals();
    return ok_status();
}

void ServiceSignals::drain() {
    char bytes[64];
    for (;;) {
        const ssize_t n = ::read(g_pipe[0], bytes, sizeof bytes);
        // Reads until the pipe is empty (read fails with EAGAIN), so one activation handles every
        // queued byte, one signal each.
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (bytes[i] == SIGTERM) Q_EMIT stop_requested();
            if (bytes[i] == SIGHUP) Q_EMIT reread_requested();
        }
    }
}

Status notify_service_manager(std::string_view state) {
    const char* socket_name = std::getenv("NOTIFY_SOCKET");
    if (!socket_name || !*socket_name) return ok_status();
    const std::string name = socket_name;
    if (name[0] != '/' && name[0] != '@') return make_error("NOTIFY_SOCKET is no socket name");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Uses >= so that the name still fits with a terminating NUL.
    if (name.size() >= sizeof address.sun_path) return make_error("NOTIFY_SOCKET is too long");
    std::memcpy(address.sun_path, name.data(), name.size());
    if (name[0] == '@') address.sun_path[0] = '\0';  // abstract namespace
    // No trailing NUL is counted, because for an abstract name every byte of the length is part of
    // the name.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return make_error(errno_text(errno));
    const ssize_t sent =
        ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), length);
    // Saved before close, which may change errno.
    const int error = errno;
    ::close(fd);
    if (sent < 0) return make_error("cannot notify the service manager: " + errno_text(error));
    return ok_status();
}

} // namespace dovrel::platform
