/*
 * Tests the URL dispatcher and the static-document helpers. A table of request paths runs against
 * four registered prefixes to check that the longest prefix matching on whole path components
 * wins, and that other paths get a 404. Separate tests check that document_path refuses paths that
 * leave the document root and that mime_type_for picks a content type from the file extension.
 */
#include "web/server/static_documents.h"
#include "web/server/url_dispatch.h"

#include <gtest/gtest.h>

namespace dovrel::web {
namespace {

// Returns a handler whose body is just the given name, so a test can tell which prefix was chosen
// by reading the body. The table expects status 200 from it, so the default HttpResponse status
// has to be 200.
Handler named(std::string name) {
    return [name](const HttpRequest&, const ServerContext&) {
        HttpResponse response;
        response.body = name;
        return response;
    };
}

struct DispatchRow {
    const char* name;
    const char* path;
    // An empty handler name marks a row whose path must be answered with 404.
    const char* handler; // "" = answered 404
};

class UrlDispatchTable : public testing::TestWithParam<DispatchRow> {};

// The prefixes of the web server with one SOAP service.
TEST_P(UrlDispatchTable, LongestPrefixOnWholeComponents) {
    UrlDispatch dispatch;
    dispatch.add("/", named("docs"));
    dispatch.add("/service/DOVREL", named("page"));
    dispatch.add("/service/DOVREL/wsdl", named("wsdl"));
    dispatch.add("/service/DOVREL/op", named("op"));
    HttpRequest request;
    request.path = GetParam().path;
    HttpResponse response = dispatch.dispatch(request, ServerContext{});
    if (std::string(GetParam().handler).empty()) {
        EXPECT_EQ(response.status, 404);
    } else {
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, GetParam().handler);
    }
}

// The rows opx, wsdlx and DOVRELX extend a registered prefix inside its last component, and each
// gets a 404 instead of falling back to a shorter prefix. /service/OTHER extends no registered
// prefix past a component boundary, so it falls back to "/".
INSTANTIATE_TEST_SUITE_P(
    ServicePrefixes, UrlDispatchTable,
    testing::Values(DispatchRow{"root", "/", "docs"}, DispatchRow{"document", "/welcome.html", "docs"},
                    DispatchRow{"page", "/service/DOVREL", "page"},
                    DispatchRow{"page_slash", "/service/DOVREL/", "page"},
                    DispatchRow{"page_other_path", "/service/DOVREL/anything", "page"},
                    DispatchRow{"wsdl", "/service/DOVREL/wsdl", "wsdl"},
                    DispatchRow{"below_wsdl", "/service/DOVREL/wsdl/x", "wsdl"},
                    DispatchRow{"endpoint", "/service/DOVREL/op", "op"},
                    DispatchRow{"below_endpoint", "/service/DOVREL/op/more", "op"},
                    DispatchRow{"opx_is_missing", "/service/DOVREL/opx", ""},
                    DispatchRow{"wsdlx_is_missing", "/service/DOVREL/wsdlx", ""},
                    DispatchRow{"service_name_extended", "/service/DOVRELX", ""},
                    DispatchRow{"other_service", "/service/OTHER", "docs"}),
    [](const auto& info) { return std::string(info.param.name); });

// "/a//b/" collapses the doubled slash and keeps the trailing one. A "..", a ".", a backslash or
// an embedded NUL each make the result empty. The string built with length 4 keeps the NUL, which
// a C string would end at.
TEST(DocumentPath, RefusesPathsThatLeaveTheRoot) {
    EXPECT_EQ(document_path("/").value_or("?"), "");
    EXPECT_EQ(document_path("/welcome.html").value_or("?"), "welcome.html");
    EXPECT_EQ(document_path("/a//b/").value_or("?"), "a/b/");
    EXPECT_FALSE(document_path("/../etc/passwd").has_value());
    EXPECT_FALSE(document_path("/a/./b").has_value());
    EXPECT_FALSE(document_path("/a\\b").has_value());
    EXPECT_FALSE(document_path(std::string("/a\0b", 4)).has_value());
}

// Extensions match without regard to case ("A.ZIP"). A dot inside a directory name is not an
// extension, and a name with no extension gets text/plain.
TEST(MimeType, ByExtension) {
    EXPECT_EQ(mime_type_for("index.html"), "text/html");
    EXPECT_EQ(mime_type_for("DovrelSOAPexampleCSharp.zip"), "application/zip");
    EXPECT_EQ(mime_type_for("A.ZIP"), "application/zip");
    EXPECT_EQ(mime_type_for("dir.x/README"), "text/plain");
}

} // namespace
} // namespace dovrel::web
