// The connection wait's own thread and the hand-over of its outcome to the window thread, built with
// ThreadSanitizer in scripts/test-threads. No window of this test paints: Qt's raster painting hands
// its work to a pool of threads of its own, through Qt's locks, which the sanitizer cannot see (Qt is
// not instrumented), and reports races between them that are not there.

#include "editor/actions/connection_wait.h"
#include "runtime/tcl_values.h"
#include "testsupport/odbc_config.h"
#include "testsupport/scratch_env.h"
#include "testsupport/silent_local_database.h"

#include <QApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <string>

namespace dovrel::editor {
namespace {

// Drops the events that make windows paint; records whether the wait window was shown.
class NoPainting : public QObject {
public:
    bool wait_window_shown = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->objectName() == "connectionWaitDialog") wait_window_shown = true;
        return event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest ||
               event->type() == QEvent::Paint;
    }
};

class ConnectionWait : public testing::Test {
protected:
    void SetUp() override {
        // As the program's start does, before any other thread: Tcl's set-up sets the locale.
        tcl::init_process("editor_connection_wait_test");
        test::install_odbc_config();
        qApp->installEventFilter(&m_no_painting);
    }
    void TearDown() override { qApp->removeEventFilter(&m_no_painting); }

    NoPainting m_no_painting;
};

// Guards against the outcome crossing from the attempt's thread outside the hand-over the sanitizer
// is told of: it reported the outcome, written there and read here, as a race. SQLite mostly answers
// inside the quiet moment, before the wait window shows; on a busy machine the window shows.
TEST_F(ConnectionWait, OutcomesReachTheWindowThread) {
    const std::string folder = test::make_scratch_subdir("connection_wait");
    for (int round = 0; round < 5; ++round) {
        const std::string file = folder + "/" + std::to_string(round) + ".db";
        auto connected =
            connect_while_waiting(nullptr, "DRIVER={SQLite3};DATABASE=" + file, kPromptLoginTimeoutSeconds);
        ASSERT_TRUE(connected) << "cancelled";
        ASSERT_TRUE(*connected) << connected->error();
        EXPECT_NE(connected->value().find(file), std::string::npos) << connected->value();

        auto refused = connect_while_waiting(nullptr, "DRIVER={SQLite3};DATABASE=/nonexistent/folder/x.db",
                                             kPromptLoginTimeoutSeconds);
        ASSERT_TRUE(refused) << "cancelled";
        EXPECT_FALSE(*refused);
    }
}

// Guards against the test above passing only on an idle machine, where no wait window shows: a
// server that accepts and never answers holds the login until its time-out, the wait window shown
// meanwhile, and the outcome still crosses through the hand-over.
TEST_F(ConnectionWait, OutcomeOfAnAttemptThatOutlastsTheQuietMomentReachesTheWindowThread) {
    test::SilentLocalDatabase silent(test::make_scratch_subdir("connection_wait_silent"));
    ASSERT_TRUE(silent.listening());
    auto refused = connect_while_waiting(nullptr, silent.connection_string(), 1);
    ASSERT_TRUE(refused) << "cancelled";
    ASSERT_FALSE(*refused);
    EXPECT_NE(refused->error().find("timeout"), std::string::npos) << refused->error();
    EXPECT_TRUE(m_no_painting.wait_window_shown);
}

} // namespace
} // namespace dovrel::editor
