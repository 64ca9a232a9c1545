#pragma once
// The web server's own responses: not found, server error, length required, too large.

#include "web/server/http_exchange.h"

#include <string>

namespace dovrel::web {

HttpResponse not_found_response(const std::string& path);
// The generic error response: status 500 and an HTML page naming the error (never a trace).
HttpResponse server_error_response(const std::string& path, const std::string& error);
HttpResponse length_required_response();
HttpResponse too_large_response(std::size_t limit);

} // namespace dovrel::web
