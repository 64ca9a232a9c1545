/*
 * Reads up to max_bytes from offset and cuts them at LF, CR LF or a lone CR.
 */
#include "gateways/ftp/log_lines.h"

#include <fstream>

namespace dovrel::gateways {

// For example, "a\r\nb" at offset 10 gives the line "a" and end 13; "b" waits.
Result<LogLines> read_complete_lines(const std::string& path, std::int64_t offset, std::size_t max_bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return make_error("couldn't open \"" + path + "\"");
    in.seekg(offset);
    std::string data(max_bytes, '\0');
    in.read(data.data(), static_cast<std::streamsize>(max_bytes));
    data.resize(static_cast<std::size_t>(in.gcount()));

    LogLines out;
    out.end = offset;
    std::size_t start = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::size_t after = 0;
        if (data[i] == '\n') {
            after = i + 1;
        } else if (data[i] == '\r') {
            // A CR as the last byte read may be followed by an LF not yet read, so the line stays
            // for later.
            if (i + 1 == data.size())
                break;  // maybe the first half of CR LF
            after = data[i + 1] == '\n' ? i + 2 : i + 1;
        } else {
            continue;
        }
        out.lines.push_back(data.substr(start, i - start));
        start = after;
        i = after - 1;
    }
    if (start == 0 && data.size() == max_bytes && max_bytes > 0)
        start = data.size();
    out.end = offset + static_cast<std::int64_t>(start);
    return out;
}

} // namespace dovrel::gateways
