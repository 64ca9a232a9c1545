#pragma once
// The one start of every mode with windows (the editor, the help viewer, the desktop service host):
// the display is checked within a time limit, during which a SIGTERM ends the process, and the
// application object is made under a guard against Qt's fatal start. A mode that cannot have the
// display it needs ends with exit code 1 and one line on standard error that names the display,
// screen or platform, never with Qt's abort.

#include <functional>

namespace dovrel {

enum class DisplayNeed {
    required,            // the mode is its windows (editor, help viewer)
    optional_offscreen,  // without a display the mode serves without windows (desktop service host)
};

// Makes the application object on the display the mode needs and runs the mode under it; the mode's
// exit code, or 1 when there is no display to run it on.
int run_with_windows(DisplayNeed need, int argc, char** argv, const std::function<int()>& mode);

} // namespace dovrel
