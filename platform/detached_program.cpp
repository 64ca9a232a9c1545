#include "platform/detached_program.h"

#include "platform/argv_array.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace dovrel::platform {

namespace {

// Enough for the few system calls each step makes.
constexpr size_t kStepStack = 64 * 1024;

// Shared by this process and both steps (they run in its memory while it waits).
struct DetachedStart {
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int null_in = -1;
    int null_out = -1;
    int fd_limit = 0;  // above the highest descriptor this process may have
    bool null_out_too = false;
    const char* working_directory = nullptr;
    sigset_t caller_mask{};
    sigset_t program_mask{};
    pid_t pid = -1;
    char* program_stack_top = nullptr;
    int error = 0;
    const char* step = nullptr;
};

// Closes every descriptor from `first` below `limit` on; only system calls, as this step shares the
// caller's memory. Without close_range (kernels before 5.9) one by one.
void close_from(int first, int limit) {
    if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
    for (int fd = first; fd < limit; ++fd) ::close(fd);
}

// The program's step: the channels, the working folder, its signal mask, the exec. Standard input
// and error are /dev/null, standard output this process's (when it has one open) or /dev/null, and
// nothing else of this process goes along, whatever it inherited without close-on-exec.
int program_step(void* arg) {
    auto* start = static_cast<DetachedStart*>(arg);
    ::dup2(start->null_in, STDIN_FILENO);
    ::dup2(start->null_out, STDERR_FILENO);
    if (start->null_out_too || ::fcntl(STDOUT_FILENO, F_GETFD) < 0) {
        ::dup2(start->null_out, STDOUT_FILENO);
    } else {
        ::fcntl(STDOUT_FILENO, F_SETFD, 0);
    }
    close_from(STDERR_FILENO + 1, start->fd_limit);
    if (start->working_directory && ::chdir(start->working_directory) != 0) {
        start->error = errno;
        start->step = "chdir: ";
        ::_exit(127);
    }
    ::sigprocmask(SIG_SETMASK, &start->program_mask, nullptr);
    ::execve(start->path, start->argv, start->envp);
    start->error = errno;
    start->step = "execv: ";
    ::_exit(127);
}

// The session leader: it starts the program and ends, so the program is handed to the system.
int session_step(void* arg) {
    auto* start = static_cast<DetachedStart*>(arg);
    // Signals stay blocked until the exec. This process's handlers must not run in the program's
    // steps: caught signals go back to their default (as the exec would do), SIGPIPE too (this
    // process ignores it); other ignored signals stay ignored, as across a plain fork and exec.
    for (int number = 1; number < NSIG; ++number) {
        if (number == SIGKILL || number == SIGSTOP) continue;
        struct sigaction current {};
        if (::sigaction(number, nullptr, &current) != 0) continue;
        if (number == SIGPIPE || (current.sa_handler != SIG_IGN && current.sa_handler != SIG_DFL)) {
            struct sigaction reset {};
            reset.sa_handler = SIG_DFL;
            ::sigaction(number, &reset, nullptr);
        }
    }
    ::setsid();
    start->pid = ::clone(program_step, start->program_stack_top, CLONE_VM | CLONE_VFORK | SIGCHLD, start);
    if (start->pid < 0) {
        start->error = errno;
        start->step = "fork: ";
    }
    ::_exit(0);
}

// /dev/null as a descriptor above 2 (close-on-exec); -1 with errno on failure.
int open_above_channels(int access) {
    const int fd = ::open("/dev/null", access | O_CLOEXEC);
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return moved;
}

char* stack_top(const std::unique_ptr<char[]>& stack) {
    // The stack grows down from a 16-byte aligned top.
    auto top = reinterpret_cast<uintptr_t>(stack.get() + kStepStack);
    return reinterpret_cast<char*>(top & ~uintptr_t(15));
}

} // namespace

Result<pid_t> start_detached_program(const std::string& program, const std::vector<std::string>& arguments,
                                     const DetachedOptions& options) {
    const ArgvArray argv(program, arguments);
    DetachedStart start;
    start.null_out_too = options.output_to_null;
    if (!options.working_directory.empty()) start.working_directory = options.working_directory.c_str();
    start.path = program.c_str();
    start.argv = argv.get();
    start.envp = environ;
    // Above the standard channels, even where this process has them closed: the program's step
    // copies them onto 0 to 2.
    start.null_in = open_above_channels(O_RDONLY);
    start.null_out = open_above_channels(O_WRONLY);
    if (start.null_in < 0 || start.null_out < 0) {
        const int saved = errno;
        if (start.null_in >= 0) ::close(start.null_in);
        if (start.null_out >= 0) ::close(start.null_out);
        return make_error(std::string("open: ") + std::strerror(saved));
    }
    struct rlimit files {};
    start.fd_limit = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < (1u << 20)
                         ? static_cast<int>(files.rlim_cur)
                         : 1 << 20;
    auto session_stack = std::make_unique<char[]>(kStepStack);
    auto program_stack = std::make_unique<char[]>(kStepStack);
    start.program_stack_top = stack_top(program_stack);

    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &start.caller_mask);
    start.program_mask = start.caller_mask;
    if (options.hold_service_signals) {
        sigaddset(&start.program_mask, SIGTERM);
        sigaddset(&start.program_mask, SIGHUP);
    }
    // Returns once the session step has ended, which is after the program's exec (or its failure).
    const pid_t session = ::clone(session_step, stack_top(session_stack), CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    const int clone_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &start.caller_mask, nullptr);
    ::close(start.null_in);
    ::close(start.null_out);

    if (session < 0) return make_error(std::string("fork: ") + std::strerror(clone_error));
    int status = 0;
    while (::waitpid(session, &status, 0) < 0 && errno == EINTR) {
    }
    if (start.step) return make_error(std::string(start.step) + std::strerror(start.error));
    return start.pid;
}

} // namespace dovrel::platform
