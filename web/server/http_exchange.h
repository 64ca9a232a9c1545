#pragma once
// One HTTP request as the handlers see it, and the response they give.

#include <string>
#include <utility>
#include <vector>

namespace dovrel::web {

struct HttpRequest {
    std::string method;
    std::string path;           // decoded, without the query
    std::string host;           // the Host header, empty when absent
    bool has_host = false;
    std::string body;
    std::string client_address; // for the access log
    std::string protocol;       // "HTTP/1.1"
    std::string referer;
    std::string user_agent;
};

struct HttpResponse {
    int status = 200;
    std::string content_type = "text/html";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

} // namespace dovrel::web
