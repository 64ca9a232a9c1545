#include "odbc/data_source_entries.h"

#include <odbcinst.h>

#include <string_view>
#include <vector>

namespace dovrel::odbc {

namespace {

std::string profile_string(const std::string& dsn, const char* entry) {
    std::vector<char> text(4096, '\0');
    const int length = SQLGetPrivateProfileString(dsn.c_str(), entry, "", text.data(), static_cast<int>(text.size()),
                                                  "odbc.ini");
    if (length <= 0) return {};
    return std::string(text.data(), std::min(static_cast<std::size_t>(length), text.size()));
}

} // namespace

std::string data_source_entries(const std::string& dsn) {
    // Without an entry, the names of all of them, each ended by a NUL.
    const std::string names = profile_string(dsn, nullptr);
    std::string entries;
    for (std::size_t at = 0; at < names.size();) {
        const std::size_t end = std::min(names.find('\0', at), names.size());
        const std::string name = names.substr(at, end - at);
        at = end + 1;
        if (name.empty()) continue;
        std::string value = profile_string(dsn, name.c_str());
        // Braced, so that a ";" in a value stays in it.
        std::string braced;
        for (char c : value) braced += c == '}' ? std::string("}}") : std::string(1, c);
        entries += name + "={" + braced + "};";
    }
    return entries;
}

} // namespace dovrel::odbc
