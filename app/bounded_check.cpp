#include "app/bounded_check.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace dovrel {

namespace {

// Shared with the check's thread, which may outlive the wait.
struct CheckState {
    std::mutex mutex;
    bool finished = false;
    std::optional<std::string> problem;
    std::string waiting_on;
    int done_fd = -1;  // readable once the check finished

    ~CheckState() {
        if (done_fd >= 0) ::close(done_fd);
    }
};

// Waits until fd is readable (true) or the limit is over (false), with SIGTERM let through on this
// thread for the wait only.
bool wait_readable_letting_stop_through(int fd, std::chrono::milliseconds limit) {
    sigset_t during_wait;
    if (::pthread_sigmask(SIG_SETMASK, nullptr, &during_wait) != 0) sigemptyset(&during_wait);
    sigdelset(&during_wait, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        const timespec timeout{static_cast<time_t>(left.count() / 1000000000),
                               static_cast<long>(left.count() % 1000000000)};
        pollfd wanted{fd, POLLIN, 0};
        const int ready = ::ppoll(&wanted, 1, &timeout, &during_wait);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

} // namespace

BoundedCheckOutcome run_bounded_check(BoundedCheck check, std::chrono::milliseconds limit) {
    auto state = std::make_shared<CheckState>();
    state->done_fd = ::eventfd(0, EFD_CLOEXEC);
    if (state->done_fd < 0) {
        // No way to wait with a limit: the check runs here, as it would without one.
        return {true, check([](const std::string&) {}), {}};
    }
    // The thread takes the signal mask of this one: where the start holds SIGTERM, it stays held there.
    std::thread worker([state, check = std::move(check)] {
        std::optional<std::string> problem = check([&state](const std::string& waiting_on) {
            const std::lock_guard lock(state->mutex);
            state->waiting_on = waiting_on;
        });
        {
            const std::lock_guard lock(state->mutex);
            state->problem = std::move(problem);
            state->finished = true;
        }
        const std::uint64_t one = 1;
        (void)!::write(state->done_fd, &one, sizeof one);
    });
    (void)wait_readable_letting_stop_through(state->done_fd, limit);
    BoundedCheckOutcome outcome;
    {
        const std::lock_guard lock(state->mutex);
        outcome.finished = state->finished;
        outcome.problem = state->problem;
        outcome.waiting_on = state->waiting_on;
    }
    if (outcome.finished) {
        worker.join();
    } else {
        worker.detach();
    }
    return outcome;
}

} // namespace dovrel
