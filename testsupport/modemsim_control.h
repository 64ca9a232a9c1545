#pragma once
// One command to a running modem simulator over its control socket; the answer's lines without the
// final "OK". An "ERROR" answer or no answer is a test failure.

#include <string>
#include <vector>

namespace dovrel::test {

std::vector<std::string> modemsim_control(const std::string& socket_path, const std::string& command);

} // namespace dovrel::test
