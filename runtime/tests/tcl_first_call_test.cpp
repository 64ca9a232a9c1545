// Tcl's set-up sets the C library's locale (Tcl takes its system encoding from it), and setlocale is
// not thread-safe: the window thread's text shaping reads the locale's name. Built with
// ThreadSanitizer in scripts/test-threads, in a binary of its own so that nothing but the program's
// set-up comes before the worker's call below.

#include "runtime/tcl_values.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstring>
#include <thread>

namespace dovrel {
namespace {

// Guards against a worker thread (the editor's connection wait, a service thread) setting Tcl up once
// more after the program's start had done so on the main thread, while the main thread reads the
// locale's name, as HarfBuzz does when it shapes its first text: the sanitizer reported the name,
// freed and made anew by the worker's setlocale, as read by the main thread meanwhile.
TEST(TclFirstCall, AWorkerThreadsCallAfterTheProgramsSetUpLeavesTheLocaleAlone) {
    tcl::init_process("runtime_tcl_first_call_test");
    std::atomic<bool> done{false};
    std::thread worker([&] {
        EXPECT_EQ(tcl::get_wide_int("42").value_or(0), 42);
        done = true;
    });
    // Read for as long as the worker runs, and at least once: without the sanitizer's slowness the
    // worker may be done before the first read.
    std::size_t read = 0;
    do {
        read += std::strlen(std::setlocale(LC_CTYPE, nullptr));
    } while (!done);
    worker.join();
    EXPECT_GT(read, 0u);
}

} // namespace
} // namespace dovrel
