#pragma once
// What Qt's locks order between two threads, told to ThreadSanitizer. Qt is not instrumented: the
// sanitizer cannot see the lock of its event queues nor the end of a QThread, and would report every
// message's contents and every worker's end as races. Without the sanitizer these do nothing.

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace dovrel::service {

// What this thread wrote so far is handed over through token (a queue, a thread).
inline void handoff_release(void* token) {
#if defined(__SANITIZE_THREAD__)
    if (token) __tsan_release(token);
#else
    (void)token;
#endif
}

// This thread takes over what was handed over through token.
inline void handoff_acquire(void* token) {
#if defined(__SANITIZE_THREAD__)
    if (token) __tsan_acquire(token);
#else
    (void)token;
#endif
}

// Writes inside Qt's hand-over itself (its copy of a posted call), ordered by Qt's lock.
class UnrecordedWrites {
public:
#if defined(__SANITIZE_THREAD__)
    UnrecordedWrites() { __tsan_ignore_thread_begin(); }
    ~UnrecordedWrites() { __tsan_ignore_thread_end(); }
#else
    UnrecordedWrites() = default;
#endif
    UnrecordedWrites(const UnrecordedWrites&) = delete;
    UnrecordedWrites& operator=(const UnrecordedWrites&) = delete;
};

} // namespace dovrel::service
