/*
 * Holds prefix and handler pairs in registration order. add normalizes a prefix and replaces a
 * repeated one, find picks the longest match and checks the component boundary, and dispatch runs
 * the handler or answers not_found_response.
 */
#include "web/server/url_dispatch.h"

#include "web/server/error_pages.h"

namespace dovrel::web {

void UrlDispatch::add(std::string prefix, Handler handler) {
    // A trailing "/" other than the root's names the same prefix.
    while (prefix.size() > 1 && prefix.back() == '/') {
        prefix.pop_back();
    }
    for (auto& entry : m_entries) {
        if (entry.prefix == prefix) {
            entry.handler = std::move(handler);
            return;
        }
    }
    m_entries.push_back({std::move(prefix), std::move(handler)});
}

const Handler* UrlDispatch::find(const std::string& path) const {
    const Entry* best = nullptr;
    for (const auto& entry : m_entries) {
        if (path.compare(0, entry.prefix.size(), entry.prefix) == 0 &&
            (!best || entry.prefix.size() > best->prefix.size())) {
            best = &entry;
        }
    }
    if (!best) {
        return nullptr;
    }
    const std::string& prefix = best->prefix;
    // The root "/" ends in "/", so it takes any path; "/op" takes "/op" and "/op/x" but not
    // "/opx".
    bool whole_component = path.size() == prefix.size() || prefix.back() == '/' || path[prefix.size()] == '/';
    return whole_component ? &best->handler : nullptr;
}

HttpResponse UrlDispatch::dispatch(const HttpRequest& request, const ServerContext& context) const {
    const Handler* handler = find(request.path);
    if (!handler) {
        return not_found_response(request.path);
    }
    return (*handler)(request, context);
}

} // namespace dovrel::web
