#pragma once
// Root passes every permission check, so a test of what an ordinary user may not do cannot run as
// root. Such a test begins with DOVREL_RUN_AS_ORDINARY_USER(): as root it runs itself again, alone,
// in a new process of the same test binary as nobody (uid and gid 65534, no other groups, through
// setpriv) and passes or fails with that run; as any other user it simply goes on.

#include "testsupport/missing_tool.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace dovrel::test {

struct OrdinaryUserRun {
    bool started = false;  // false: no way to drop root's rights here (output says why)
    int exit_code = -1;
    std::string output;
};

// Runs the current test again as nobody and waits for it.
OrdinaryUserRun rerun_current_test_as_nobody();

} // namespace dovrel::test

#define DOVREL_RUN_AS_ORDINARY_USER()                                                              \
    if (::geteuid() == 0) {                                                                        \
        const auto rerun_ = ::dovrel::test::rerun_current_test_as_nobody();                        \
        if (!rerun_.started) {                                                                     \
            DOVREL_SKIP_WITHOUT_TOOL("running as root and cannot become nobody: " + rerun_.output); \
        }                                                                                          \
        EXPECT_EQ(rerun_.exit_code, 0) << "the run as nobody:\n" << rerun_.output;                 \
        return;                                                                                    \
    }
