#pragma once
// Where the web server's static documents come from: the executable's archive (htdocs) in the
// product, a plain folder in tests. Paths are relative to the document root, "/"-separated,
// already checked by the server (no "..", no empty or "." components, no NUL).

#include <cstddef>
#include <optional>
#include <string>

namespace dovrel::web {

class DocumentSource {
public:
    virtual ~DocumentSource() = default;
    // The bytes of the regular file at path (for example "index.html", "sub/page.html"), or nothing
    // when there is none or it is larger than max_size. Called from the web thread only.
    virtual std::optional<std::string> read(const std::string& path, std::size_t max_size) const = 0;
};

} // namespace dovrel::web
