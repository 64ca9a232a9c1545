// The connection wait's own thread and the hand-over of its outcome to the window thread, built with
// ThreadSanitizer in scripts/test-threads. SQLite answers inside the quiet moment, so no wait window
// is painted (Qt's painting hands images to pooled threads that the sanitizer cannot follow).

#include "editor/actions/connection_wait.h"
#include "runtime/tcl_values.h"
#include "testsupport/odbc_config.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <string>

namespace dovrel::editor {
namespace {

// Guards against the outcome crossing from the attempt's thread outside the hand-over the sanitizer
// is told of: it reported the outcome, written there and read here, as a race.
TEST(ConnectionWait, OutcomesReachTheWindowThread) {
    // As the program's start does, before any other thread: Tcl's set-up sets the locale.
    tcl::init_process("editor_connection_wait_test");
    test::install_odbc_config();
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

} // namespace
} // namespace dovrel::editor
