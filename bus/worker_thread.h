#pragma once
// A named thread with its own event loop and the one worker object that lives in it.
// Destroying the owner quits the loop, waits for the thread and deletes the worker in its thread.

#include <QDeadlineTimer>
#include <QThread>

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
        m_thread->requestInterruption();
        m_thread->quit();
    }

    // Asks the thread to end and waits for it until the deadline; the worker is deleted inside the
    // thread. False when the thread is still busy then: it is left running for the process's end,
    // which must come soon (destroying a running QThread would abort the process).
    bool release(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever)) {
        if (!m_thread) return true;
        ask_to_end();
        bool ended = m_thread->wait(deadline);
        if (ended) {
            m_thread.reset();
        } else {
            // Kept, never destroyed: the process ends before the thread would.
            static auto* left_running = new std::vector<std::unique_ptr<QThread>>;
            left_running->push_back(std::move(m_thread));
        }
        m_worker = nullptr;
        return ended;
    }

private:
    std::unique_ptr<QThread> m_thread;
    Worker* m_worker = nullptr;
};

} // namespace dovrel::service
