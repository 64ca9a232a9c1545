#pragma once
// For a failure's report: where each thread of a live process is, as gdb tells it. A program that
// stopped taking input (blocked, or waiting on something that never comes) shows where it waits.

#include <QtGlobal>

#include <string>

namespace dovrel::test {

// The backtraces of every thread of process `pid`, or a line saying why there are none (no gdb on
// the machine, the process gone, gdb not done within its time).
std::string thread_stacks(qint64 pid);

} // namespace dovrel::test
