#include "runtime/tcl_qt_notifier.h"

#include "runtime/tcl_steady_time.h"

#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <tcl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace dovrel {

namespace {

// The three kinds of readiness, in the order of the notifier slots of a handler.
constexpr int kMasks[3] = {TCL_READABLE, TCL_WRITABLE, TCL_EXCEPTION};
constexpr QSocketNotifier::Type kTypes[3] = {QSocketNotifier::Read, QSocketNotifier::Write, QSocketNotifier::Exception};

struct FileHandler {
    int mask = 0;  // what Tcl waits for
    Tcl_FileProc* proc = nullptr;
    ClientData data = nullptr;
    int ready = 0;        // seen ready, not yet handed to proc
    bool queued = false;  // a FileEvent for this fd waits in Tcl's queue
    std::unique_ptr<QSocketNotifier> notifiers[3];
};

// Tcl's queue entry for a ready file; its handler is looked up when the event is served, so that a
// handler deleted meanwhile is not called.
struct FileEvent {
    Tcl_Event header;
    int fd;
};

int milliseconds(const Tcl_Time& time) {
    const long long ms = static_cast<long long>(time.sec) * 1000 + (time.usec + 999) / 1000;
    return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
}

class ThreadNotifier;

// Both never destroyed: a worker thread's notifier goes with the thread's locals, which may run after
// the main thread's exit has destroyed the statics (its wait for the thread ends before them).
std::mutex& registry_mutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

// The live notifiers, so that an alert from another thread never reaches a finished one.
std::set<ThreadNotifier*>& registry() {
    static auto* live = new std::set<ThreadNotifier*>;
    return *live;
}

thread_local std::unique_ptr<ThreadNotifier> t_notifier;

class ThreadNotifier {
public:
    ThreadNotifier() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        std::lock_guard lock(registry_mutex());
        registry().insert(this);
    }

    ~ThreadNotifier() {
        {
            std::lock_guard lock(registry_mutex());
            registry().erase(this);
        }
        QObject::disconnect(m_thread_finished);
        m_handlers.clear();
        m_wake_notifier.reset();
        if (m_wake >= 0) ::close(m_wake);
    }

    ThreadNotifier(const ThreadNotifier&) = delete;
    ThreadNotifier& operator=(const ThreadNotifier&) = delete;

    static ThreadNotifier& current() {
        if (!t_notifier) t_notifier = std::make_unique<ThreadNotifier>();
        return *t_notifier;
    }

    void serve_from_qt() {
        if (m_qt) return;
        m_qt = true;
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] { service(); });
        if (m_wake >= 0) {
            m_wake_notifier = std::make_unique<QSocketNotifier>(m_wake, QSocketNotifier::Read);
            QObject::connect(m_wake_notifier.get(), &QSocketNotifier::activated, [this] {
                drain_wake();
                service();
            });
        }
        for (auto& [fd, handler] : m_handlers) sync_notifiers(fd, handler);
        // The Qt parts go while the thread's event dispatcher still exists.
        m_thread_finished = QObject::connect(QThread::currentThread(), &QThread::finished, [this] { stop_serving_from_qt(); });
        // Whatever Tcl scheduled before now runs at the next turn of the loop.
        m_timer->start(0);
    }

    void stop_serving_from_qt() {
        QObject::disconnect(m_thread_finished);
        m_qt = false;
        for (auto& [fd, handler] : m_handlers) {
            for (auto& notifier : handler.notifiers) notifier.reset();
        }
        m_wake_notifier.reset();
        m_timer.reset();
    }

    // Outside service() Tcl hands over the block time of one new timer, measured from some earlier
    // moment; a sooner deadline already armed is kept (waking early costs one look at the queue).
    // service() stops the timer first, so the time Tcl sets at its end is taken as it is.
    void set_timer(const Tcl_Time* time) {
        if (!m_qt) return;
        if (!time) {
            m_timer->stop();
            return;
        }
        const int ms = milliseconds(*time);
        if (m_timer->isActive() && m_timer->remainingTime() <= ms) return;
        m_timer->start(ms);
    }

    void create_handler(int fd, int mask, Tcl_FileProc* proc, ClientData data) {
        FileHandler& handler = m_handlers[fd];
        handler.mask = mask;
        handler.proc = proc;
        handler.data = data;
        handler.ready &= mask;
        sync_notifiers(fd, handler);
    }

    void delete_handler(int fd) { m_handlers.erase(fd); }

    // A script waits itself (vwait, update, Tcl_DoOneEvent): poll the handlers, at most for time.
    int wait(const Tcl_Time* time) {
        if (!time && m_handlers.empty()) return -1;  // would wait forever
        std::vector<pollfd> fds;
        fds.push_back(pollfd{m_wake, POLLIN, 0});
        for (const auto& [fd, handler] : m_handlers) {
            short events = 0;
            if (handler.mask & TCL_READABLE) events |= POLLIN;
            if (handler.mask & TCL_WRITABLE) events |= POLLOUT;
            if (handler.mask & TCL_EXCEPTION) events |= POLLPRI;
            fds.push_back(pollfd{fd, events, 0});
        }
        const int timeout = time ? milliseconds(*time) : -1;
        const int count = ::poll(fds.data(), fds.size(), timeout);
        if (count < 0) return errno == EINTR ? 0 : -1;
        if (fds[0].revents) drain_wake();
        for (std::size_t i = 1; i < fds.size(); ++i) {
            const short got = fds[i].revents;
            int mask = 0;
            if (got & (POLLIN | POLLHUP | POLLERR)) mask |= TCL_READABLE;
            if (got & (POLLOUT | POLLERR)) mask |= TCL_WRITABLE;
            if (got & POLLPRI) mask |= TCL_EXCEPTION;
            if (mask) mark_ready(fds[i].fd, mask);
        }
        return 0;
    }

    void alert() {
        const std::uint64_t one = 1;
        if (m_wake >= 0) (void)::write(m_wake, &one, sizeof one);
    }

    static int serve_file_event(Tcl_Event* event, int flags) {
        if (!(flags & TCL_FILE_EVENTS)) return 0;
        if (!t_notifier) return 1;
        ThreadNotifier& self = *t_notifier;
        const int fd = reinterpret_cast<FileEvent*>(event)->fd;
        auto it = self.m_handlers.find(fd);
        if (it == self.m_handlers.end()) return 1;
        FileHandler& handler = it->second;
        handler.queued = false;
        const int mask = handler.ready & handler.mask;
        handler.ready = 0;
        Tcl_FileProc* proc = handler.proc;
        ClientData data = handler.data;
        if (mask && proc) proc(data, mask);  // may delete or replace the handler
        // Listen again: a notifier stays off from its signal until Tcl has had the event.
        if (auto again = self.m_handlers.find(fd); again != self.m_handlers.end()) {
            for (auto& notifier : again->second.notifiers) {
                if (notifier) notifier->setEnabled(true);
            }
        }
        return 1;
    }

private:
    // One notifier for each kind of readiness the handler waits for, only while Qt serves this thread.
    void sync_notifiers(int fd, FileHandler& handler) {
        if (!m_qt) return;
        for (int i = 0; i < 3; ++i) {
            const bool wanted = (handler.mask & kMasks[i]) != 0;
            auto& notifier = handler.notifiers[i];
            if (!wanted) {
                notifier.reset();
            } else if (!notifier) {
                notifier = std::make_unique<QSocketNotifier>(fd, kTypes[i]);
                const int mask = kMasks[i];
                QSocketNotifier* raw = notifier.get();
                QObject::connect(raw, &QSocketNotifier::activated, [this, fd, mask, raw] {
                    // Level-triggered: quiet until Tcl has served the event, or it fires on and on.
                    raw->setEnabled(false);
                    mark_ready(fd, mask);
                    service();
                });
            }
        }
    }

    void mark_ready(int fd, int mask) {
        auto it = m_handlers.find(fd);
        if (it == m_handlers.end()) return;
        FileHandler& handler = it->second;
        handler.ready |= mask & handler.mask;
        if (handler.queued || !handler.ready) return;
        handler.queued = true;
        auto* event = reinterpret_cast<FileEvent*>(Tcl_Alloc(sizeof(FileEvent)));
        event->header.proc = &ThreadNotifier::serve_file_event;
        event->header.nextPtr = nullptr;
        event->fd = fd;
        Tcl_QueueEvent(&event->header, TCL_QUEUE_TAIL);
    }

    void drain_wake() {
        std::uint64_t count = 0;
        (void)::read(m_wake, &count, sizeof count);
    }

    // Runs every Tcl event that is due (timers, files, idle tasks); Tcl then sets the next timer.
    void service() {
        if (m_timer) m_timer->stop();
        const int old = Tcl_SetServiceMode(TCL_SERVICE_ALL);
        Tcl_ServiceAll();
        Tcl_SetServiceMode(old);
    }

    bool m_qt = false;
    std::map<int, FileHandler> m_handlers;
    std::unique_ptr<QTimer> m_timer;
    std::unique_ptr<QSocketNotifier> m_wake_notifier;
    QMetaObject::Connection m_thread_finished;
    int m_wake = -1;
};

// The hooks Tcl calls. Every one but alert runs in the thread whose notifier it concerns.
void hook_set_timer(const Tcl_Time* time) { ThreadNotifier::current().set_timer(time); }

int hook_wait(const Tcl_Time* time) { return ThreadNotifier::current().wait(time); }

void hook_create_file_handler(int fd, int mask, Tcl_FileProc* proc, ClientData data) {
    ThreadNotifier::current().create_handler(fd, mask, proc, data);
}

void hook_delete_file_handler(int fd) { ThreadNotifier::current().delete_handler(fd); }

ClientData hook_init() { return &ThreadNotifier::current(); }

void hook_finalize(ClientData data) {
    if (t_notifier && t_notifier.get() == data) t_notifier.reset();
}

void hook_alert(ClientData data) {
    std::lock_guard lock(registry_mutex());
    auto* target = static_cast<ThreadNotifier*>(data);
    if (registry().count(target)) target->alert();
}

void hook_service_mode(int) {}

} // namespace

void install_tcl_qt_notifier() {
    static std::once_flag once;
    std::call_once(once, [] {
        Tcl_NotifierProcs procs{};
        procs.setTimerProc = &hook_set_timer;
        procs.waitForEventProc = &hook_wait;
        procs.createFileHandlerProc = &hook_create_file_handler;
        procs.deleteFileHandlerProc = &hook_delete_file_handler;
        procs.initNotifierProc = &hook_init;
        procs.finalizeNotifierProc = &hook_finalize;
        procs.alertNotifierProc = &hook_alert;
        procs.serviceModeHookProc = &hook_service_mode;
        Tcl_SetNotifier(&procs);
        // The Qt timers armed here are steady; so must be the deadlines Tcl measures them against.
        install_tcl_steady_time();
    });
}

void serve_tcl_events_from_qt() {
    install_tcl_qt_notifier();
    ThreadNotifier::current().serve_from_qt();
}

} // namespace dovrel
