#pragma once
// Serves the event loop until a condition holds; false when the time ran out. Tests check the result
// with ASSERT_TRUE/EXPECT_TRUE: Qt Test's QTRY macros report to Qt Test's own log, which a GoogleTest
// run never reads, so a timed-out QTRY passes there.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QtCore/qtestsupport_core.h>

namespace dovrel::test {

// poll_ms: the pause between two looks, longer where a look is costly (a query, a peer's answer).
template <typename Condition>
bool wait_until(Condition condition, int timeout_ms = 10000, int poll_ms = 10) {
    QDeadlineTimer deadline(timeout_ms);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(poll_ms);
    }
    return true;
}

// Before a check that nothing more came: the events posted to this thread before the call have been
// served (a marker posted after them has run).
inline bool posted_events_served(int timeout_ms = 10000) {
    bool served = false;
    QObject context;
    QMetaObject::invokeMethod(&context, [&served] { served = true; }, Qt::QueuedConnection);
    return wait_until([&served] { return served; }, timeout_ms);
}

} // namespace dovrel::test
