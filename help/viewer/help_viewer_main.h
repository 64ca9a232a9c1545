#pragma once
// The run mode -MODE=HELP: the help viewer on the topics of the executable's archive, starting
// with the url of its argument ("contents" without one), under the application object that the
// program's start (app/) made on a display it has checked.

#include <string>
#include <vector>

namespace dovrel::help {

int help_viewer_main(std::vector<std::string> args);

} // namespace dovrel::help
