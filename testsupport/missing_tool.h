#pragma once
// A test whose outside tool (an X server, gammu, systemd-analyze, ...) is missing is skipped on a
// developer's machine. CI installs every tool (scripts/setup), so there (CI=true) the same test fails:
// a skip would pass in CTest and hide a missing install step.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace dovrel::test {

inline bool every_tool_required() {
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

} // namespace dovrel::test

#define DOVREL_SKIP_WITHOUT_TOOL(why)                                                   \
    if (::dovrel::test::every_tool_required()) GTEST_FAIL() << why << " (CI installs every tool)"; \
    else GTEST_SKIP() << why
