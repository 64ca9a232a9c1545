/*
 * Blocks SIGXFSZ in the calling thread for the hold's lifetime and takes away a pending one before
 * unblocking.
 */
#include "runtime/size_limit_signal.h"

#include <pthread.h>

#include <ctime>

namespace dovrel::runtime {

namespace {

sigset_t size_limit_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGXFSZ);
    return set;
}

} // namespace

SizeLimitSignalHold::SizeLimitSignalHold() {
    const sigset_t set = size_limit_set();
    sigset_t before;
    // Held only if blocking worked and SIGXFSZ was not already blocked.
    m_held = ::pthread_sigmask(SIG_BLOCK, &set, &before) == 0 && !sigismember(&before, SIGXFSZ);
}

SizeLimitSignalHold::~SizeLimitSignalHold() {
    if (!m_held) return;
    const sigset_t set = size_limit_set();
    sigset_t pending;
    if (::sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ)) {
        // A zero timeout makes sigtimedwait return at once, taking the pending signal.
        const timespec now{};
        (void)::sigtimedwait(&set, nullptr, &now);
    }
    (void)::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

} // namespace dovrel::runtime
