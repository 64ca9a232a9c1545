#pragma once
// Serves the event loop until a condition holds; false when the time ran out. Tests check the result
// with ASSERT_TRUE/EXPECT_TRUE: Qt Test's QTRY macros report to Qt Test's own log, which a GoogleTest
// run never reads, so a timed-out QTRY passes there.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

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

} // namespace dovrel::test
