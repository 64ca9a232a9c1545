#pragma once
// Where a thread of this process waits, read from /proc: a stand-in server learns that its client has
// written its request and now waits for the answer, without reading (or even accepting) anything.

#include <sys/syscall.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace dovrel::test {

// Whether the thread is blocked in poll or ppoll now.
inline bool thread_waits_in_poll(pid_t tid) {
    std::ifstream state("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    if (!(state >> number)) return false;  // "running": in no system call
#ifdef SYS_poll
    if (number == SYS_poll) return true;
#endif
    return number == SYS_ppoll;
}

// Waits until the thread whose id tid holds (0 until it has started) blocks in poll; false when the
// time ran out first.
inline bool wait_for_poll_of(const std::atomic<pid_t>& tid, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (tid == 0 || !thread_waits_in_poll(tid)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace dovrel::test
