/*
 * Builds the web server's HTML error responses. Each public function passes a status, a title and
 * a body to one shared page template, and it escapes the path or error text it places in the body.
 */
#include "web/server/error_pages.h"

#include "web/server/markup_escape.h"

namespace dovrel::web {

namespace {

// The title goes into the page unescaped, and every caller here passes a fixed one.
HttpResponse page(int status, const std::string& title, const std::string& body_html) {
    HttpResponse response;
    response.status = status;
    response.content_type = "text/html";
    response.body = "<html><head>\n<title>" + title + "</title>\n</head><body>\n<h1>" + title + "</h1>\n" +
                    body_html + "\n</body></html>\n";
    return response;
}

} // namespace

HttpResponse not_found_response(const std::string& path) {
    // The path is escaped before it goes into the HTML body.
    return page(404, "Not Found",
                "<p>The requested URL <b>" + escape_text(path) + "</b> was not found on this server.</p>");
}

HttpResponse server_error_response(const std::string& path, const std::string& error) {
    return page(500, "Server Error",
                "<p>Got the error <b>" + escape_text(error) + "</b><br>\nwhile trying to obtain <b>" +
                    escape_text(path) + "</b>.</p>");
}

HttpResponse length_required_response() {
    return page(411, "Length Required", "<p>A request with a body needs a Content-Length header.</p>");
}

// The limit is printed as a decimal byte count.
HttpResponse too_large_response(std::size_t limit) {
    return page(413, "Content Too Large",
                "<p>The request body is larger than " + std::to_string(limit) + " bytes.</p>");
}

} // namespace dovrel::web
