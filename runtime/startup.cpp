/*
 * Fills closed standard descriptors with the null device, routes Tcl panics to a show function or
 * error output before exiting, and cuts failure texts to fixed sizes.
 */
#include "runtime/startup.h"

#include "runtime/log_text.h"

#include <tcl.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace dovrel {

namespace {

// Set by install_panic_proc; while null, panic text goes to error output.
FailureFn g_panic_show = nullptr;

void panic_proc(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string text = format_panic(format, args);
    va_end(args);
    if (g_panic_show) g_panic_show(fatal_error_title, text);
    else print_error_output(std::string(fatal_error_title) + ": " + text);
    // Ends at once with code 1, running no atexit handlers or static destructors.
    std::_Exit(1);
}

} // namespace

void open_missing_std_fds() {
    for (int fd = 0; fd <= 2; ++fd) {
        // F_GETFD fails only for a closed descriptor; open ones stay untouched.
        if (fcntl(fd, F_GETFD) != -1) continue;
        // open() takes the lowest free number, which is fd itself when the lower ones exist.
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

std::string format_panic(const char* format, std::va_list args) {
    char buf[1024];
    // Too long a message keeps its first 1023 characters plus the terminating NUL.
    std::vsnprintf(buf, sizeof buf, format, args);
    return buf;
}

void install_panic_proc(FailureFn show) {
    g_panic_show = show;
    Tcl_SetPanicProc(panic_proc);
}

std::string cut_error_text(const std::string& text) {
    // A 1500-character text gives its first 1024 characters and " ...", 1028 in all.
    if (text.size() <= 1024) return text;
    return text.substr(0, 1024) + " ...";
}

} // namespace dovrel
