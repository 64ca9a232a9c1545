#pragma once
// A named thread with its own event loop and the one worker object that lives in it.
// Destroying the owner quits the loop, waits for the thread and deletes the worker in its thread.

#include <QThread>

#include <memory>
#include <string>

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

    // Ends the thread's event loop and waits for it; the worker is deleted inside the thread.
    void release() {
        if (!m_thread) return;
        m_thread->quit();
        m_thread->wait();
        m_thread.reset();
        m_worker = nullptr;
    }

private:
    std::unique_ptr<QThread> m_thread;
    Worker* m_worker = nullptr;
};

} // namespace dovrel::service
