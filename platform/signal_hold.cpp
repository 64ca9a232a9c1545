#include "platform/signal_hold.h"

#include <pthread.h>

#include <csignal>

namespace dovrel::platform {

namespace {

sigset_t service_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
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

} // namespace dovrel::platform
