#pragma once
// The run mode -MODE=HELP: the help viewer on the topics of the executable's archive, starting
// with the url of its argument ("contents" without one).

#include <string>
#include <vector>

namespace dovrel::help {

int help_viewer_main(int argc, char** argv, std::vector<std::string> args);

} // namespace dovrel::help
