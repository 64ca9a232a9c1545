#pragma once
// A program this process starts and waits for, its standard output and error read through pipes and
// its standard input at /dev/null. It is started with posix_spawn, which on Linux shares this
// process's memory until the exec (no copy of the page tables as fork makes, and no copy-on-write
// faults in this process afterwards), so a large process starts programs as cheaply as a small one.
// Signals: SIGPIPE is back at its default in the program; handlers are reset by the exec as usual.
// The program leads a process group of its own: a kill ends what it started as well.

#include "runtime/result.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace dovrel::platform {

class ChildProgram {
public:
    // Starts `program` (a path; no PATH search here) with `arguments`; at most `output_limit` bytes of
    // each output are kept, the rest is read and dropped so the program never blocks on a full pipe.
    // The error text is "execve: <reason>" as the start of a waited program reports it.
    static Result<ChildProgram> start(const std::string& program, const std::vector<std::string>& arguments,
                                      size_t output_limit);

    ChildProgram(ChildProgram&& other) noexcept;
    ChildProgram& operator=(ChildProgram&&) = delete;
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;
    // A program still running is killed and reaped.
    ~ChildProgram();

    pid_t pid() const { return m_pid; }

    // Reads the outputs until the program ends or `timeout_ms` passes; true once it has ended.
    bool wait_for_end(int timeout_ms);
    // Kills the program and its group (SIGKILL) and reaps the program.
    void kill();

    bool ended() const { return m_ended; }
    // After the end: whether a signal ended it, else its exit status.
    bool crashed() const { return m_crashed; }
    int exit_code() const { return m_exit_code; }
    const std::string& standard_output() const { return m_output; }
    const std::string& standard_error() const { return m_error; }

private:
    ChildProgram(pid_t pid, int pidfd, int out_fd, int err_fd, size_t limit);
    // Reads what each open pipe holds now; closes a pipe at its end.
    void drain_pipes();
    void reap();
    void close_fds();

    pid_t m_pid = -1;
    int m_pidfd = -1;
    int m_out_fd = -1;
    int m_err_fd = -1;
    size_t m_limit = 0;
    bool m_ended = false;
    bool m_crashed = false;
    int m_exit_code = 0;
    std::string m_output;
    std::string m_error;
};

} // namespace dovrel::platform
