#pragma once
// Reads the complete lines a growing file holds from an offset on. A last line without its line
// break is left for a later read, since the writer may still be adding to it.

#include "runtime/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dovrel::gateways {

struct LogLines {
    std::vector<std::string> lines;  // without their line ends (LF, CR LF or CR)
    std::int64_t end = 0;            // the offset behind the last line taken
};

// Reads at most max_bytes from offset. When those bytes hold no line break at all, they are taken
// as one over-long line and dropped (end moves past them), so that such a line cannot stall the log.
Result<LogLines> read_complete_lines(const std::string& path, std::int64_t offset, std::size_t max_bytes);

} // namespace dovrel::gateways
