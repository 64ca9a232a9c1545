/*
 * Starts a program with posix_spawn, its output and error going to pipes and its input coming from
 * /dev/null, and collects both outputs while waiting for it to end. start builds the pipes and
 * spawn setup, then hands the read ends and a pidfd to the object. wait_for_end polls those
 * descriptors, drains the pipes and reaps with waitpid until the program ends or the deadline
 * passes. kill and the destructor end a program that is still running, so it is reaped before the
 * object goes. A moved-from object holds pid -1 and no descriptors, so its destruction does
 * nothing.
 */
#include "platform/child_program.h"

#include "platform/argv_array.h"
#include "platform/running_programs.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, handed to posix_spawn so the program inherits it unchanged.
extern char** environ;

namespace dovrel::platform {

namespace {

// A descriptor that shows readable when the process ends; -1 on kernels without pidfds (then the
// wait looks with waitpid at short intervals).
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    // Called with flags 0; any failure falls back to -1, which selects the polling wait.
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#endif
    (void)pid;
    return -1;
}

// Resets the descriptor to -1 after closing it, so a second call on the same variable closes
// nothing.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// posix_spawn's file actions and attributes, released on every way out.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    // Both are initialized in the constructor so the destructor can destroy them unconditionally,
    // including on early returns from start.
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

} // namespace

Result<ChildProgram> ChildProgram::start(const std::string& program, const std::vector<std::string>& arguments,
                                         size_t output_limit) {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // Close-on-exec on all four ends keeps them out of the program; the dup2 actions give it its
    // stdout and stderr copies without that flag.
    if (::pipe2(out, O_CLOEXEC) != 0) return make_error(std::string("pipe: ") + std::strerror(errno));
    if (::pipe2(err, O_CLOEXEC) != 0) {
        const int saved = errno;
        // errno is saved before the first pipe is closed, because close may overwrite it.
        close_fd(out[0]), close_fd(out[1]);
        return make_error(std::string("pipe: ") + std::strerror(saved));
    }
    SpawnSetup setup;
    // Standard input comes from /dev/null, so the program never reads this process's input.
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err[1], STDERR_FILENO);
    // This process ignores SIGPIPE (sockets); the program gets the default back.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    // A group of its own, so that what it starts itself is ended with it.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    // The two attributes set above take effect only with these flags.
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    // The argv strings must stay alive until posix_spawn returns; this local outlives the call.
    const ArgvArray argv(program, arguments);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.get(), environ);
    // The parent's write ends are closed on both paths, so a read returns 0 once the program and
    // anything that inherited the ends have closed theirs.
    close_fd(out[1]);
    close_fd(err[1]);
    if (failed != 0) {
        close_fd(out[0]);
        close_fd(err[0]);
        // posix_spawn returns the error number instead of setting errno.
        return make_error(std::string("execve: ") + std::strerror(failed));
    }
    ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(err[0], F_SETFL, ::fcntl(err[0], F_GETFL) | O_NONBLOCK);
    // The read ends are non-blocking, so drain_pipes reads until they are empty without stalling.
    return ChildProgram(pid, open_pidfd(pid), out[0], err[0], output_limit);
}

ChildProgram::ChildProgram(pid_t pid, int pidfd, int out_fd, int err_fd, size_t limit)
    : m_pid(pid), m_pidfd(pidfd), m_out_fd(out_fd), m_err_fd(err_fd), m_limit(limit) {}

ChildProgram::ChildProgram(ChildProgram&& other) noexcept
    : m_pid(other.m_pid),
      m_pidfd(other.m_pidfd),
      m_out_fd(other.m_out_fd),
      m_err_fd(other.m_err_fd),
      m_limit(other.m_limit),
      m_ended(other.m_ended),
      m_crashed(other.m_crashed),
      m_exit_code(other.m_exit_code),
      m_output(std::move(other.m_output)),
      m_error(std::move(other.m_error)) {
    // The source gets pid -1 and no descriptors, so its destructor neither kills nor closes
    // anything.
    other.m_pid = -1;
    other.m_pidfd = other.m_out_fd = other.m_err_fd = -1;
}

ChildProgram::~ChildProgram() {
    // Only a started program that has not been reaped yet is killed.
    if (m_pid > 0 && !m_ended) kill();
    close_fds();
}

void ChildProgram::close_fds() {
    close_fd(m_pidfd);
    close_fd(m_out_fd);
    close_fd(m_err_fd);
}

void ChildProgram::drain_pipes() {
    char buffer[16384];
    for (auto [fd, text] : {std::pair{&m_out_fd, &m_output}, std::pair{&m_err_fd, &m_error}}) {
        while (*fd >= 0) {
            const ssize_t n = ::read(*fd, buffer, sizeof buffer);
            if (n > 0) {
                // Bytes past the limit are read and dropped: with a limit of 100, 90 kept and
                // 16384 read, only 10 are appended.
                const size_t room = m_limit > text->size() ? m_limit - text->size() : 0;
                text->append(buffer, std::min(room, static_cast<size_t>(n)));
                continue;
            }
            // EAGAIN means the pipe is empty for now: the loop breaks and leaves the pipe open;
            // only end-of-file closes it.
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) close_fd(*fd);  // the program (and any it left behind) closed its end
            break;
        }
    }
}

void ChildProgram::reap() {
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(m_pid, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    // 0 while the program still runs, or an error: nothing is recorded in either case.
    if (done != m_pid) return;
    m_ended = true;
    m_crashed = !WIFEXITED(status);
    // A signal-ended program reports exit code 0 and crashed true.
    m_exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}

bool ChildProgram::wait_for_end(int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // An object that has already ended returns true at once.
    while (!m_ended) {
        pollfd fds[3];
        nfds_t count = 0;
        for (int fd : {m_out_fd, m_err_fd, m_pidfd}) {
            if (fd >= 0) fds[count++] = pollfd{fd, POLLIN, 0};
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Without a pidfd the end shows only to waitpid: look again every 10 ms.
        const int slice = static_cast<int>(std::max<long long>(0, m_pidfd >= 0 ? left : std::min<long long>(left, 10)));
        // A poll error other than EINTR gives up without reaping; EINTR counts as an ordinary
        // wake-up.
        if (::poll(fds, count, slice) < 0 && errno != EINTR) return false;
        drain_pipes();
        reap();
        if (m_ended) {
            // What the program wrote before it ended is in the pipes now.
            drain_pipes();
            close_fds();
            return true;
        }
        // The deadline is checked only after a reap attempt, so a program that ends at the last
        // moment still counts as ended.
        if (Clock::now() >= deadline) return false;
    }
    return true;
}

void ChildProgram::kill() {
    // Does nothing for a moved-from object or one already reaped.
    if (m_pid <= 0 || m_ended) return;
    (void)kill_with_its_group(m_pid);
    int status = 0;
    // waitpid blocks until the killed program is reaped, retrying on EINTR; crashed is set
    // whatever status comes back.
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_ended = true;
    m_crashed = true;
    // Output not yet drained is dropped together with the pipes.
    close_fds();
}

} // namespace dovrel::platform
