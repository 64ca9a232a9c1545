#include "app/window_start.h"

#include "app/display_reach.h"
#include "app/platform_start_guard.h"
#include "runtime/log_text.h"

#include <QApplication>

#include <clocale>
#include <optional>

namespace dovrel {

int run_with_windows(DisplayNeed need, int argc, char** argv, const std::function<int()>& mode) {
    choose_display_platform(argc, argv, need == DisplayNeed::optional_offscreen);
    if (auto problem = display_problem(argc, argv, kDisplayAnswerLimit)) {
        print_error_output("dovrel: " + *problem);
        return 1;
    }
    std::optional<PlatformStartGuard> guard(std::in_place, display_platform_name(argc, argv));
    QApplication app(argc, argv);
    guard.reset();
    // Qt switched to the user's locale; numbers are read and written the C way.
    std::setlocale(LC_NUMERIC, "C");
    return mode();
}

} // namespace dovrel
