#pragma once
// URL-prefix dispatch: a request goes to the handler of the longest registered prefix that the path
// begins with; when that prefix does not end on a whole path component ("/service/DOVREL/opx" under
// "/service/DOVREL/op"), the request belongs to no handler and is answered as a missing document.

#include "web/server/http_exchange.h"

#include <functional>
#include <string>
#include <vector>

namespace dovrel::web {

// What a handler may know about the server that runs it.
struct ServerContext {
    int port = 0;               // the listening port
    std::string server_name;    // the machine's host name
    // Writes one entry to the error log (a failed request, a trace).
    std::function<void(const std::string&)> log_error;
};

using Handler = std::function<HttpResponse(const HttpRequest&, const ServerContext&)>;

class UrlDispatch {
public:
    void add(std::string prefix, Handler handler);
    // The handler for path, or nullptr when none takes it.
    const Handler* find(const std::string& path) const;
    // Runs the handler, or answers 404.
    HttpResponse dispatch(const HttpRequest& request, const ServerContext& context) const;

private:
    struct Entry {
        std::string prefix;
        Handler handler;
    };
    std::vector<Entry> m_entries;
};

} // namespace dovrel::web
