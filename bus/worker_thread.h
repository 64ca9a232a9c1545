#pragma once
// A named thread with its own event loop and the one worker object that lives in it.
// Destroying the owner quits the loop, waits for the thread and deletes the worker in its thread.

#include "bus/handoff.h"
#include "bus/queued_call.h"

#include <QDeadlineTimer>
#include <QThread>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dovrel::service {

template <typename Worker>
class WorkerThread {
public:
    WorkerThread(const std::string& name, std::unique_ptr<Worker> worker) : m_thread(std::make_unique<QThread>()) {
        m_thread->setObjectName(QString::fromStdString(name));
        m_worker = worker.release();
        m_worker->moveToThread(m_thread.get());
        // The thread's start and end, as Qt orders them, told to ThreadSanitizer (bus/handoff.h):
        // the owner's writes before ask_to_end reach the worker's end, and the worker's end reaches
        // the owner once the thread has ended. Both run in the worker's thread.
        QThread* token = m_thread.get();
        QObject::connect(token, &QThread::finished, [token] { handoff_acquire(token); });
        QObject::connect(m_worker, &QObject::destroyed, [token] { handoff_release(token); });
        QObject::connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
        m_thread->start();
    }
    ~WorkerThread() { release(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    Worker* worker() const { return m_worker; }
    QThread* thread() const { return m_thread.get(); }
    bool running() const { return m_thread && m_thread->isRunning(); }

    // Asks the thread to end: its event loop quits, and a modem command or a program it waits for
    // gives up (they look at the interruption request). Does not wait.
    void ask_to_end() {
        if (!m_thread) return;
        handoff_release(m_thread.get());
        m_thread->requestInterruption();
        m_thread->quit();
    }

    // Ends the thread once it has served every call posted to it so far: last runs there first (it
    // detaches the worker from the bus, so nothing more is posted), then whatever was posted before
    // it is served, then the loop quits. Nothing waits or is interrupted.
    void end_when_served(std::function<void()> last) {
        if (!m_thread || !m_worker) return;
        QThread* thread = m_thread.get();
        Worker* worker = m_worker;
        handoff_release(thread);
        post_queued(worker, [thread, worker, last = std::move(last)] {
            if (last) last();
            post_queued(worker, [thread] { thread->quit(); });
        });
    }

    // Waits for the thread until the deadline; false when it is still running then: it is left
    // running for the process's end, as release() leaves it. Either way the worker is no longer ours.
    bool wait(QDeadlineTimer deadline) {
        if (!m_thread) return true;
        return finish_wait(m_thread->wait(deadline));
    }

    // Asks the thread to end and waits for it until the deadline; the worker is deleted inside the
    // thread. False when the thread is still busy then: it is left running for the process's end,
    // which must come soon (destroying a running QThread would abort the process).
    bool release(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever)) {
        if (!m_thread) return true;
        ask_to_end();
        return finish_wait(m_thread->wait(deadline));
    }

private:
    bool finish_wait(bool ended) {
        if (ended) {
            handoff_acquire(m_thread.get());
            m_thread.reset();
        } else {
            // Kept, never destroyed: the process ends before the thread would.
            static auto* left_running = new std::vector<std::unique_ptr<QThread>>;
            left_running->push_back(std::move(m_thread));
        }
        m_worker = nullptr;
        return ended;
    }

    std::unique_ptr<QThread> m_thread;
    Worker* m_worker = nullptr;
};

} // namespace dovrel::service
