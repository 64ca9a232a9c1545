// The SOAP framework over HTTP: curl (the command) as the client, xmllint as the validator.
#include "web/server/web_thread.h"
#include "web/soap/soap_service.h"
#include "web/tests/curl_client.h"
#include "web/tests/test_service.h"

#include "testsupport/scratch_env.h"

#include <fstream>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

namespace dovrel::web {
namespace {

using test::curl;
using test::read_file;

// Reads an expected reply from the fixtures folder in the source tree. read_file gives "" for a
// missing file, so a missing fixture shows up as a body mismatch.
std::string fixture(const std::string& name) {
    return read_file(dovrel::test::source_dir() + "/web/tests/fixtures/" + name);
}

// A complete echoText request with a non-ASCII letter and escaped markup in its argument. Every
// post in AnswersARequestWithTheReplyEnvelope is compared with one fixture, so they all depend on
// these exact bytes.
const std::string echo_text_request =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:DOVREL=\"http://dovrel.test/dovrel/soap\"><soap:Body><DOVREL:echoTextRequest><DOVREL:text>h\xC3\xA9llo "
    "&amp; &lt;x></DOVREL:text></DOVREL:echoTextRequest></soap:Body></soap:Envelope>";

class SoapCurl : public testing::Test {
protected:
    void SetUp() override {
        // s_count gives each test in the process its own scratch subfolder, so one test's logs and
        // request files never mix with another's.
        m_folder = dovrel::test::make_scratch_subdir("soap-" + std::to_string(s_count++));
        WebThreadSetup setup;
        setup.config = {true, "0", "127.0.0.1"};
        setup.log_folder = m_folder + "/logs";
        setup.server_name = "testhost";
        auto service = test::make_test_service();
        // The route callback captures its own shared_ptr to the service, so the service lives as
        // long as the installed routes and not only for the length of SetUp.
        setup.routes.push_back([service](UrlDispatch& dispatch) { install_soap_service(service, dispatch); });
        m_thread = std::make_unique<WebThread>(std::move(setup));
        // A failed start ends SetUp here, and gtest then skips the test body.
        ASSERT_TRUE(m_thread->start().ok());
        // The port is read back from the running thread after start, not taken from the config.
        // Every curl call below uses this value.
        m_port = m_thread->port();
    }

    test::CurlReply post(const std::string& body, std::vector<std::string> extra = {}) {
        // m_requests numbers the request files, so a test that posts several times keeps each body
        // on disk instead of overwriting the last one.
        std::string file = m_folder + "/request" + std::to_string(m_requests++) + ".xml";
        std::ofstream(file, std::ios::binary) << body;
        // The body goes through a file with --data-binary @file, so curl sends its bytes
        // unchanged, line ends included. The caller's extra arguments come first, and these are
        // appended after them, all before the URL.
        extra.insert(extra.end(), {"-H", "Content-Type: text/xml; charset=utf-8", "--data-binary", "@" + file});
        return curl(m_port, "/service/DOVREL/op", extra);
    }

    std::string write_file(const std::string& name, const std::string& text) {
        std::string path = m_folder + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    static inline int s_count = 0;
    int m_requests = 0;
    std::string m_folder;
    std::unique_ptr<WebThread> m_thread;
    int m_port = 0;
};

TEST_F(SoapCurl, AnswersARequestWithTheReplyEnvelope) {
    auto reply = post(echo_text_request, {"-H", "SOAPAction: \"DOVREL:echoText\""});
    EXPECT_EQ(reply.status, 200);
    // A successful reply declares charset=UTF-8. The fault in the next test has a Content-Type
    // without a charset.
    EXPECT_EQ(reply.header("Content-Type"), "text/xml; charset=UTF-8");
    EXPECT_EQ(reply.body, fixture("echo_text_reply.xml"));
    // SOAPAction is not examined: wrong or missing, the same answer.
    EXPECT_EQ(post(echo_text_request, {"-H", "SOAPAction: \"x\""}).body, fixture("echo_text_reply.xml"));
    // With no SOAPAction header at all, the body is still the same fixture.
    EXPECT_EQ(post(echo_text_request).body, fixture("echo_text_reply.xml"));
}

TEST_F(SoapCurl, FaultsAreStatus500) {
    auto fault = post("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                      "<d:fooRequest xmlns:d=\"urn:x\"/></soap:Body></soap:Envelope>");
    // The body element matches no operation and uses a namespace that is not the service's. It is
    // answered as a SOAP fault with status 500, not with the generic HTML error.
    EXPECT_EQ(fault.status, 500);
    EXPECT_EQ(fault.header("Content-Type"), "text/xml");
    EXPECT_EQ(fault.body, fixture("unknown_method_fault.xml"));
}

TEST_F(SoapCurl, GetOnTheEndpointIsTheGenericErrorAndLogged) {
    // curl sends a GET with no body. This ends in the HTML error page and in an error-log line
    // that names the method, the path and the cause.
    auto reply = curl(m_port, "/service/DOVREL/op");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.header("Content-Type"), "text/html");
    EXPECT_NE(read_file(m_thread->logs()->error_log_path()).find("GET /service/DOVREL/op: empty request body"),
              std::string::npos);
}

TEST_F(SoapCurl, AChunkedPostHasNoContentLength) {
    // With chunked transfer there is no Content-Length, and the server answers 411 (Length
    // Required) instead of a reply envelope.
    EXPECT_EQ(post(echo_text_request, {"-H", "Transfer-Encoding: chunked"}).status, 411);
}

struct PathRow {
    const char* name;
    const char* path;
    int status;
    // Only checked when status is 200; the 404 rows leave it empty.
    const char* content_type;
};

class SoapCurlPaths : public SoapCurl, public testing::WithParamInterface<PathRow> {};

// The service prefix and any path below it serve the HTML page, and "wsdl" ignores a query string.
// "wsdlx", "opx" and "/service/DOVRELX" get 404, so those segments and the service name are
// matched whole, not as prefixes.
TEST_P(SoapCurlPaths, ServesThePrefixesOfTheService) {
    auto reply = curl(m_port, GetParam().path);
    EXPECT_EQ(reply.status, GetParam().status);
    if (GetParam().status == 200) {
        EXPECT_EQ(reply.header("Content-Type"), GetParam().content_type);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, SoapCurlPaths,
    testing::Values(PathRow{"page", "/service/DOVREL", 200, "text/html; charset=utf-8"},
                    PathRow{"page_slash", "/service/DOVREL/", 200, "text/html; charset=utf-8"},
                    PathRow{"page_anything", "/service/DOVREL/anything", 200, "text/html; charset=utf-8"},
                    PathRow{"wsdl", "/service/DOVREL/wsdl", 200, "text/xml"},
                    PathRow{"wsdl_with_query", "/service/DOVREL/wsdl?x=1", 200, "text/xml"},
                    PathRow{"wsdlx", "/service/DOVREL/wsdlx", 404, ""},
                    PathRow{"opx", "/service/DOVREL/opx", 404, ""},
                    PathRow{"service_name_extended", "/service/DOVRELX", 404, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct HostRow {
    const char* name;
    std::vector<std::string> curl_arguments;
    std::string expected_base; // "{port}" stands for the listening port
};

class SoapCurlHosts : public SoapCurl, public testing::WithParamInterface<HostRow> {};

TEST_P(SoapCurlHosts, EndpointAddressFollowsTheHostHeader) {
    auto wsdl = curl(m_port, "/service/DOVREL/wsdl", GetParam().curl_arguments);
    ASSERT_EQ(wsdl.status, 200);
    std::string base = GetParam().expected_base;
    if (auto at = base.find("{port}"); at != std::string::npos) {
        base.replace(at, 6, std::to_string(m_port));
    }
    // The WSDL's soap:address must be the expected base plus the operation path. On failure the
    // tail of the body, where that element sits, is printed.
    EXPECT_NE(wsdl.body.find("<soap:address location=\"" + base + "/service/DOVREL/op\"/>"), std::string::npos)
        << wsdl.body.substr(wsdl.body.size() - 300);
}

// In the first row curl's own Host header carries the port. A Host without a port gets the
// listening port added, and a Host with its own port is kept as sent. With HTTP/1.0 and an empty
// "Host:", curl sends no Host header, and the address falls back to server_name "testhost" from
// SetUp.
INSTANTIATE_TEST_SUITE_P(
    HostForms, SoapCurlHosts,
    testing::Values(HostRow{"host_with_port", {}, "http://127.0.0.1:{port}"},
                    HostRow{"host_without_port", {"-H", "Host: myhost"}, "http://myhost:{port}"},
                    HostRow{"other_port_in_host", {"-H", "Host: proxy:81"}, "http://proxy:81"},
                    HostRow{"no_host_header", {"--http1.0", "-H", "Host:"}, "http://testhost:{port}"}),
    [](const auto& info) { return std::string(info.param.name); });

// The document as text; frees it.
std::string dump_and_free(xmlDoc* out) {
    xmlChar* text = nullptr;
    int size = 0;
    // size is the byte count of the dump, and the string is built from that count rather than from
    // a terminating zero. Both the buffer and the document are freed here, so callers must not use
    // out afterwards.
    xmlDocDumpMemory(out, &text, &size);
    std::string result(reinterpret_cast<char*>(text), static_cast<size_t>(size));
    xmlFree(text);
    xmlFreeDoc(out);
    return result;
}

// Copies the WSDL's schema into a document of its own, for xmllint --schema.
std::string schema_of(const std::string& wsdl) {
    xmlDoc* doc = xmlReadMemory(wsdl.data(), static_cast<int>(wsdl.size()), nullptr, nullptr, XML_PARSE_NONET);
    // children is the first child node of any kind. This walk assumes the served WSDL has the
    // types element first under the root and the schema first under types, with no whitespace text
    // before either.
    xmlNode* types = xmlDocGetRootElement(doc)->children;
    xmlNode* schema = types->children;
    xmlDoc* out = xmlNewDoc(BAD_CAST "1.0");
    // The 1 asks for a recursive copy, so the whole schema with all its declarations goes into the
    // new document.
    xmlNode* copy = xmlDocCopyNode(schema, out, 1);
    xmlDocSetRootElement(out, copy);
    // Binds the prefix DOVREL to the test namespace on the copied root, so that prefix is still
    // declared once the schema stands alone outside the WSDL.
    xmlNewNs(copy, BAD_CAST test::test_namespace, BAD_CAST "DOVREL");
    // The parsed WSDL can be freed now, because the copy belongs to out.
    xmlFreeDoc(doc);
    return dump_and_free(out);
}

// The element inside the reply's Body, as a document of its own.
std::string body_element_of(const std::string& reply) {
    xmlDoc* doc = xmlReadMemory(reply.data(), static_cast<int>(reply.size()), nullptr, nullptr, XML_PARSE_NONET);
    // Same layout assumption as in schema_of: the Body is taken as the root's first child, so a
    // Header or whitespace there would point the walk elsewhere.
    xmlNode* body = xmlDocGetRootElement(doc)->children;
    xmlDoc* out = xmlNewDoc(BAD_CAST "1.0");
    // The operation's element becomes the root of its own document, which xmllint --schema can
    // then validate against the extracted schema.
    xmlDocSetRootElement(out, xmlDocCopyNode(body->children, out, 1));
    xmlFreeDoc(doc);
    return dump_and_free(out);
}

TEST_F(SoapCurl, TheWsdlAndAReplyValidateWithXmllint) {
    auto wsdl = curl(m_port, "/service/DOVREL/wsdl");
    ASSERT_EQ(wsdl.status, 200);
    std::string output;
    // This first xmllint run only checks that the served WSDL is well-formed. run_program returns
    // xmllint's exit code, 0 when it passes, and collects its messages in output.
    EXPECT_EQ(test::run_program("xmllint", {"--noout", write_file("service.wsdl", wsdl.body)}, &output), 0) << output;
    std::string schema = write_file("schema.xsd", schema_of(wsdl.body));
    // A full Message, so the echoed reply carries every field the schema lists.
    auto reply = post("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                      "<ns0:echoMessageRequest xmlns:ns0=\"http://dovrel.test/dovrel/soap\"><ns0:message>"
                      "<ns0:text>hi</ns0:text><ns0:isFlash>false</ns0:isFlash><ns0:recipient>+49</ns0:recipient>"
                      "<ns0:sender>+1</ns0:sender><ns0:smsc>+2</ns0:smsc><ns0:timeStamp>2024/03/05 12:00:00"
                      "</ns0:timeStamp></ns0:message></ns0:echoMessageRequest></soap:Body></soap:Envelope>");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(test::run_program("xmllint", {"--noout", write_file("reply.xml", reply.body)}, &output), 0) << output;
    std::string body = write_file("reply-body.xml", body_element_of(reply.body));
    // The reply's body element is validated against the schema taken from the same WSDL, which
    // ties the WSDL and the replies together.
    EXPECT_EQ(test::run_program("xmllint", {"--noout", "--schema", schema, body}, &output), 0) << output;
    // The check bites: a reply without a required field does not validate.
    auto partial = post("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                        "<ns0:echoMessageRequest xmlns:ns0=\"http://dovrel.test/dovrel/soap\"><ns0:message>"
                        "<ns0:recipient>+49</ns0:recipient></ns0:message></ns0:echoMessageRequest></soap:Body>"
                        "</soap:Envelope>");
    // The partial request still carries recipient, because echoMessage refuses a message without
    // one. The echo then lacks the other fields and must fail validation.
    std::string partial_body = write_file("partial-body.xml", body_element_of(partial.body));
    EXPECT_NE(test::run_program("xmllint", {"--noout", "--schema", schema, partial_body}, &output), 0) << output;
}

// python3-zeep, a client that generates its calls from the WSDL and writes the namespace as ns0:.
// zeep reads faultcode, faultstring and detail only unqualified, as SOAP 1.1 writes them: a fault
// with prefixed ones reached it with neither code nor text.
TEST_F(SoapCurl, ARealClientBuiltFromTheWsdlTalksToTheService) {
    std::string output;
    // The client is handed only the WSDL's URL and builds its calls from what that document
    // describes.
    std::string wsdl = "http://127.0.0.1:" + std::to_string(m_port) + "/service/DOVREL/wsdl";
    ASSERT_EQ(test::run_program("/usr/bin/python3", {dovrel::test::source_dir() + "/web/tests/zeep_client.py", wsdl},
                                &output),
              0)
        << output;
    std::string port = std::to_string(m_port);
    EXPECT_EQ(output, "{\"address\": \"http://127.0.0.1:" + port +
                          "/service/DOVREL/op\", \"echoMessage\": [\"hi\", false, \"+49\", \"+1\", null, \"now\"], "
                          "\"echoText\": \"h\\u00e9llo <&>\", \"fault\": [\"it failed <here> \\u2013 \\u00fc\", \"CLIENT\", \"NONE\"], \"listMessages\": [\"m1\", \"m2\"], \"nothing\": []}\n");
}

} // namespace
} // namespace dovrel::web
