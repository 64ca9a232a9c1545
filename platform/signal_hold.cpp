/*
 * Blocks SIGTERM and SIGHUP for the calling thread, and tells whether a stop arrived. A stop
 * counts if the handler noted it in an atomic flag or if a SIGTERM is still pending in the blocked
 * set. stop_requested reads both. end_if_stop_held unblocks a pending SIGTERM only while its
 * disposition is still the default, so the process ends just as it would have without the hold.
 */
#include "platform/signal_hold.h"

#include <pthread.h>

#include <atomic>
#include <csignal>

namespace dovrel::platform {

namespace {

std::atomic<bool> g_stop_noted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

sigset_t service_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

bool stop_is_held() {
    sigset_t pending;
    return ::sigpending(&pending) == 0 && sigismember(&pending, SIGTERM) == 1;
}

} // namespace

void hold_service_signals() {
    const sigset_t set = service_signal_set();
    (void)::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void release_service_signals() {
    const sigset_t set = service_signal_set();
    (void)::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void note_stop_request() { g_stop_noted.store(true, std::memory_order_relaxed); }

void forget_stop_request() { g_stop_noted.store(false, std::memory_order_relaxed); }

bool stop_requested() { return g_stop_noted.load(std::memory_order_relaxed) || stop_is_held(); }

void end_if_stop_held() {
    if (!stop_is_held()) return;
    struct sigaction current {};
    if (::sigaction(SIGTERM, nullptr, &current) != 0) return;
    // A handler installed with SA_SIGINFO, or any disposition other than the default (including
    // ignore), means unblocking would not end the process, so the SIGTERM is left pending and the
    // call returns.
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    (void)::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);  // delivered at once: the process ends
}

} // namespace dovrel::platform
