#pragma once
// The editor's tests wait through the shared helper.

#include "testsupport/wait_until.h"

namespace dovrel::editor::test {
using dovrel::test::wait_until;
} // namespace dovrel::editor::test
