/*
 * Serves files below the document root from a DocumentSource. The handler turns the request path
 * into a root-relative one with document_path and expands a folder to its index names in order. It
 * answers with the first candidate that source->read yields, typed by mime_type_for. A refused
 * path, or one with no readable candidate, gets not_found_response.
 */
#include "web/server/static_documents.h"

#include "web/server/error_pages.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace dovrel::web {

std::string mime_type_for(const std::string& path) {
    static const std::array<std::pair<const char*, const char*>, 14> table{{
        {"html", "text/html"},
        {"htm", "text/html"},
        {"txt", "text/plain"},
        {"css", "text/css"},
        {"js", "application/x-javascript"},
        {"xml", "text/xml"},
        {"wsdl", "text/xml"},
        {"zip", "application/zip"},
        {"gif", "image/gif"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"png", "image/png"},
        {"ico", "image/x-icon"},
        {"pdf", "application/pdf"},
    }};
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    // A dot in a folder name, as in "a.b/readme", marks no extension. Such names, and names with
    // no dot at all, are text/plain, while an unlisted extension is application/octet-stream.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "text/plain";
    }
    // Matching ignores case: "Pic.JPG" gives "jpg", hence image/jpeg.
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [ext, type] : table) {
        if (extension == ext) {
            return type;
        }
    }
    return "application/octet-stream";
}

std::optional<std::string> document_path(const std::string& request_path) {
    // The two-argument string keeps the NUL in the set; the literal alone would stop before it.
    if (request_path.empty() || request_path.front() != '/' ||
        request_path.find_first_of(std::string("\\\0", 2)) != std::string::npos) {
        return std::nullopt;
    }
    std::string result;
    size_t start = 1;
    // Empty components from repeated slashes are dropped and a trailing slash is kept: "/a//b/"
    // gives "a/b/", and "/" gives the empty path, the root.
    while (start <= request_path.size()) {
        size_t end = request_path.find('/', start);
        if (end == std::string::npos) {
            end = request_path.size();
        }
        std::string component = request_path.substr(start, end - start);
        if (component == ".." || component == ".") {
            return std::nullopt;
        }
        if (!component.empty()) {
            result += component;
            if (end < request_path.size()) {
                result += '/';
            }
        }
        start = end + 1;
    }
    return result;
}

Handler static_documents_handler(std::shared_ptr<const DocumentSource> source, std::size_t max_document_size) {
    return [source = std::move(source), max_document_size](const HttpRequest& request, const ServerContext&) {
        auto path = document_path(request.path);
        if (!path) {
            return not_found_response(request.path);
        }
        std::vector<std::string> candidates;
        if (path->empty() || path->back() == '/') {
            for (const char* index : {"index.tml", "index.html", "index.shtml", "index.thtml", "index.htm",
                                      "index.subst"}) {
                candidates.push_back(*path + index);
            }
        } else {
            candidates.push_back(*path);
        }
        for (const auto& candidate : candidates) {
            // A candidate for which read yields nothing falls through to the next index name.
            if (auto bytes = source->read(candidate, max_document_size)) {
                HttpResponse response;
                response.content_type = mime_type_for(candidate);
                response.body = std::move(*bytes);
                return response;
            }
        }
        return not_found_response(request.path);
    };
}

} // namespace dovrel::web
