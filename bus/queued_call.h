#pragma once
// Posts a call into the thread of a QObject (Qt::QueuedConnection), with the hand-over through Qt's
// event queue told to ThreadSanitizer (bus/handoff.h): released on the target when posted, acquired
// when the call runs or is dropped. Without the sanitizer this is a plain invokeMethod.

#include "bus/handoff.h"

#include <QMetaObject>
#include <QObject>

#include <utility>

namespace dovrel::service {

namespace queued_detail {

template <typename F>
class Call {
public:
    Call(QObject* target, F fn) : m_target(target), m_fn(std::move(fn)) {}
    Call(Call&& other) noexcept : m_target(std::exchange(other.m_target, nullptr)), m_fn(std::move(other.m_fn)) {}
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    Call& operator=(Call&&) = delete;
    // Runs before the captures are destroyed, also for a call that never ran.
    ~Call() { handoff_acquire(m_target); }

    void operator()() {
        handoff_acquire(m_target);
        m_fn();
    }

private:
    QObject* m_target;
    F m_fn;
};

} // namespace queued_detail

template <typename F>
void post_queued(QObject* target, F fn) {
    queued_detail::Call<F> call(target, std::move(fn));
    handoff_release(target);
    [[maybe_unused]] UnrecordedWrites unrecorded;
    QMetaObject::invokeMethod(target, std::move(call), Qt::QueuedConnection);
}

} // namespace dovrel::service
