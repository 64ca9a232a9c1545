#pragma once
// How the desktop windows open a help topic: in the running viewer when there is one (goto, then
// show and update once the topic is shown), else by starting the executable in -MODE=HELP with it.

#include "runtime/result.h"

#include <chrono>
#include <string>
#include <string_view>

namespace dovrel::help {

// Shows topic in the running viewer; an error when none runs or it cannot show the topic.
Status show_topic_in_running_viewer(std::string_view topic,
                                    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Shows topic in the running viewer, or starts a viewer of executable with it.
Status open_help_topic(std::string_view topic, const std::string& executable);

} // namespace dovrel::help
