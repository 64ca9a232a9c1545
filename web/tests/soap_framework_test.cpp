/*
 * Exercises the SOAP layer without a network. call builds an HttpRequest by hand and passes it to
 * handle_soap_request with a fixed ServerContext. Replies are compared byte for byte with fixture
 * files or searched for key fragments. The SoapFramework fixture gives each test a fresh service
 * from make_test_service. A parameterized table drives decode_request directly and reduces each
 * outcome to a short string with summary, covering the namespace styles of several clients and the
 * malformed shapes that are refused.
 */
#include "web/soap/soap_endpoint.h"
#include "web/soap/soap_envelope.h"
#include "web/soap/soap_request.h"
#include "web/tests/curl_client.h"
#include "web/tests/test_service.h"

#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

namespace dovrel::web {
namespace {

std::string fixture(const std::string& name) {
    return test::read_file(dovrel::test::source_dir() + "/web/tests/fixtures/" + name);
}

// An envelope with the usual declarations; body is the Body's content.
std::string envelope(const std::string& body, const std::string& declarations =
                                                  " xmlns:DOVREL=\"http://dovrel.test/dovrel/soap\"") {
    // The default declarations bind DOVREL to the service namespace. Rows that declare their own
    // namespaces pass "" so that nothing extra is added.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
           "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"" +
           declarations + "><soap:Body>" + body + "</soap:Body></soap:Envelope>";
}

HttpResponse call(const SoapService& service, const std::string& body, std::string* error_log = nullptr) {
    HttpRequest request;
    request.method = "POST";
    request.path = "/service/DOVREL/op";
    request.body = body;
    ServerContext context;
    // Port and server name are all this request sees of a server; nothing listens on the port.
    context.port = 8090;
    context.server_name = "testhost";
    // Appends each error line to error_log when the caller passes one and drops it otherwise, so
    // tests that ignore the log pass nothing.
    context.log_error = [error_log](const std::string& text) {
        if (error_log) *error_log += text + "\n";
    };
    return handle_soap_request(service, request, context);
}

class SoapFramework : public testing::Test {
protected:
    std::shared_ptr<SoapService> m_service = test::make_test_service();
};

TEST_F(SoapFramework, DeclaringAnOperationDeclaresItsRequestAndResultsTypes) {
    // Defining echoMessage also defined "echoMessageRequest", with one field per argument, typed
    // by that argument's type name.
    const ComplexType* request = m_service->find_type("echoMessageRequest");
    ASSERT_NE(request, nullptr);
    ASSERT_EQ(request->fields.size(), 1u);
    EXPECT_EQ(request->fields[0].type, "Message");
    const ComplexType* results = m_service->find_type("listMessagesResults");
    ASSERT_NE(results, nullptr);
    // The results type holds one field named after the operation plus "Result". "Message()" is how
    // a list of Message is written.
    EXPECT_EQ(results->fields[0].name, "listMessagesResult");
    EXPECT_EQ(results->fields[0].type, "Message()");
    // Defining an existing type name a second time is refused.
    EXPECT_FALSE(m_service->define_type("Message", {}).ok());
    // The URL prefix is "/service/" plus the service name from the options.
    EXPECT_EQ(m_service->prefix(), "/service/DOVREL");
}

// Byte-exact envelopes, written by hand from the wire format.
TEST_F(SoapFramework, ReplyEnvelopesAreByteExact) {
    auto text = call(*m_service, envelope("<DOVREL:echoTextRequest><DOVREL:text>héllo &amp; &lt;x></DOVREL:text>"
                                          "</DOVREL:echoTextRequest>"));
    EXPECT_EQ(text.status, 200);
    // A reply carries charset=UTF-8, while the unknown-method fault below is plain "text/xml".
    EXPECT_EQ(text.content_type, "text/xml; charset=UTF-8");
    EXPECT_EQ(text.body, fixture("echo_text_reply.xml"));
    auto list = call(*m_service,
                     envelope("<DOVREL:listMessagesRequest><DOVREL:count>2</DOVREL:count></DOVREL:listMessagesRequest>"));
    EXPECT_EQ(list.body, fixture("list_messages_reply.xml"));
    // An operation that returns an empty list still gets a full reply envelope, kept in its own
    // fixture.
    auto empty = call(*m_service, envelope("<DOVREL:nothingRequest/>"));
    EXPECT_EQ(empty.body, fixture("empty_list_reply.xml"));
}

TEST_F(SoapFramework, FaultEnvelopesAreByteExact) {
    auto unknown = call(*m_service, envelope("<DOVREL:fooRequest/>"));
    EXPECT_EQ(unknown.status, 500);
    EXPECT_EQ(unknown.content_type, "text/xml");
    EXPECT_EQ(unknown.body, fixture("unknown_method_fault.xml"));
    std::string log;
    // The failing operation's error becomes a fault with the charset header, and its full text
    // also goes to the error log.
    auto failing = call(*m_service, envelope("<DOVREL:failingRequest/>"), &log);
    EXPECT_EQ(failing.status, 500);
    EXPECT_EQ(failing.content_type, "text/xml; charset=UTF-8");
    EXPECT_EQ(failing.body, fixture("operation_fault.xml"));
    // The trace stays in the error log.
    EXPECT_NE(log.find("operation failing failed: it failed <here>"), std::string::npos) << log;
}

TEST_F(SoapFramework, ThrownAndReplyWritingFailuresAreOperationFaults) {
    auto thrown = call(*m_service, envelope("<DOVREL:throwingRequest/>"));
    EXPECT_EQ(thrown.status, 500);
    // An exception thrown by the operation is caught, and its message becomes the faultstring.
    EXPECT_NE(thrown.body.find("<faultstring>thrown</faultstring>"), std::string::npos);
    // badShape returns a record where its declared result is a string. Writing the reply fails,
    // and that also becomes an operation fault, not the HTML error.
    auto shape = call(*m_service, envelope("<DOVREL:badShapeRequest/>"));
    EXPECT_EQ(shape.status, 500);
    EXPECT_EQ(shape.content_type, "text/xml; charset=UTF-8");
}

TEST_F(SoapFramework, ABodyThatIsNoXmlGetsTheGenericErrorAndAnErrorLogEntry) {
    std::string log;
    // An empty body and unbalanced tags both end in the HTML "Server Error" page, and both append
    // to the same log string.
    auto empty = call(*m_service, "", &log);
    EXPECT_EQ(empty.status, 500);
    EXPECT_EQ(empty.content_type, "text/html");
    EXPECT_NE(empty.body.find("Server Error"), std::string::npos);
    auto broken = call(*m_service, "<a><b></a>", &log);
    EXPECT_EQ(broken.status, 500);
    EXPECT_EQ(broken.content_type, "text/html");
    // Each log line starts with the method and the path.
    EXPECT_NE(log.find("POST /service/DOVREL/op: "), std::string::npos);
}

// Guards against entity expansion and external loading: a request with a DTD is refused whole.
TEST_F(SoapFramework, ADocumentTypeDeclarationIsRefused) {
    // Entity b expands to eight copies of a's ten characters, 80 in all. substr(38) drops
    // envelope()'s 38-character XML declaration, so the document keeps a single declaration ahead
    // of the DOCTYPE.
    std::string request = "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                          "\"&a;&a;&a;&a;&a;&a;&a;&a;\">]>" +
                          envelope("<DOVREL:echoTextRequest><DOVREL:text>&b;</DOVREL:text></DOVREL:echoTextRequest>")
                              .substr(38);
    auto response = call(*m_service, request);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.content_type, "text/html");
    // An external DTD reference gets the same HTML error as the internal subset above.
    auto external = call(*m_service, "<?xml version=\"1.0\"?><!DOCTYPE x SYSTEM \"http://127.0.0.1:9/x.dtd\"><x/>");
    EXPECT_EQ(external.status, 500);
    EXPECT_EQ(external.content_type, "text/html");
}

// Where a message's fields and the arguments are found; one row per way clients write them.
struct DecodeRow {
    const char* name;
    std::string body;
    std::string expected; // "text|isFlash|recipient|present-fields" of the echoed message, or a fault text
};

std::string summary(const DecodeOutcome& outcome) {
    if (auto* problem = std::get_if<RequestProblem>(&outcome)) {
        // Indexed by the enum's integer value, so this list must follow the order of
        // RequestProblem::Kind.
        static const char* kinds[] = {"NotXml", "Malformed", "UnknownMethod", "Duplicate"};
        return std::string(kinds[static_cast<int>(problem->kind)]) + ":" +
               (problem->kind == RequestProblem::Kind::NotXml ? "" : problem->name);
    }
    const auto& decoded = std::get<DecodedRequest>(outcome);
    std::string out = decoded.operation + ":";
    for (const auto& argument : decoded.arguments) {
        // Records print key=value; in the order fields() returns them, not the order sent. In the
        // node_soap_tns row recipient is sent first but expected after text, which matches the
        // order of the Message definition.
        if (argument.is_record()) {
            for (const auto& [key, value] : argument.fields()) out += key + "=" + value.text() + ";";
        } else {
            // Plain arguments are quoted, so an empty one shows as '' and stays visible.
            out += "'" + argument.text() + "'";
        }
    }
    return out;
}

class DecodeTable : public testing::TestWithParam<DecodeRow> {};

TEST_P(DecodeTable, FindsOperationAndArguments) {
    // Each row decodes against a fresh service, with no HTTP layer involved.
    auto service = test::make_test_service();
    EXPECT_EQ(summary(decode_request(*service, GetParam().body)), GetParam().expected);
}

// Three of Message's fields under the DOVREL prefix, used by the first row.
const std::string fields_dovrel = "<DOVREL:text>hi</DOVREL:text><DOVREL:isFlash>0</DOVREL:isFlash>"
                                  "<DOVREL:recipient>+49</DOVREL:recipient>";

// Fields are found in the service namespace under any prefix or with no namespace. An x:text in
// urn:other is dropped in one row, but read where DOVREL is bound to urn:other in scope. An
// unqualified argument reads as empty, like a missing one, and mixed content flattens to its text.
// Refused are: a name without the Request suffix, an unknown name ("fooRequest" gives "foo"), zero
// or two body elements (names joined by a space), the SOAP 1.2 envelope namespace, a repeated
// argument, and non-XML text.
INSTANTIATE_TEST_SUITE_P(
    ClientStyles, DecodeTable,
    testing::Values(
        DecodeRow{"prefix_DOVREL",
                  envelope("<DOVREL:echoMessageRequest><DOVREL:message>" + fields_dovrel +
                           "</DOVREL:message></DOVREL:echoMessageRequest>"),
                  "echoMessage:text=hi;isFlash=0;recipient=+49;"},
        // python3-zeep writes the service namespace as ns0:
        DecodeRow{"zeep_ns0",
                  envelope("<ns0:echoMessageRequest xmlns:ns0=\"http://dovrel.test/dovrel/soap\"><ns0:message>"
                           "<ns0:text>hi</ns0:text><ns0:isFlash>false</ns0:isFlash><ns0:recipient>1</ns0:recipient>"
                           "</ns0:message></ns0:echoMessageRequest>",
                           ""),
                  "echoMessage:text=hi;isFlash=false;recipient=1;"},
        // the npm soap package writes tns:
        DecodeRow{"node_soap_tns",
                  envelope("<tns:echoMessageRequest><tns:message><tns:recipient>1</tns:recipient>"
                           "<tns:text>hi</tns:text></tns:message></tns:echoMessageRequest>",
                           " xmlns:tns=\"http://dovrel.test/dovrel/soap\""),
                  "echoMessage:text=hi;recipient=1;"},
        DecodeRow{"default_namespace",
                  envelope("<echoMessageRequest xmlns=\"http://dovrel.test/dovrel/soap\"><message><text>hi</text>"
                           "<smsc>+3</smsc></message></echoMessageRequest>",
                           ""),
                  "echoMessage:text=hi;smsc=+3;"},
        DecodeRow{"fields_in_no_namespace",
                  envelope("<DOVREL:echoMessageRequest><DOVREL:message><text xmlns=\"\">hi</text>"
                           "<sender>+1</sender></DOVREL:message></DOVREL:echoMessageRequest>"),
                  "echoMessage:text=hi;sender=+1;"},
        DecodeRow{"fields_in_a_foreign_namespace",
                  envelope("<DOVREL:echoMessageRequest><DOVREL:message><x:text xmlns:x=\"urn:other\">hi</x:text>"
                           "</DOVREL:message></DOVREL:echoMessageRequest>"),
                  "echoMessage:"},
        DecodeRow{"prefix_DOVREL_bound_to_the_foreign_namespace",
                  envelope("<d:echoMessageRequest xmlns:d=\"http://dovrel.test/dovrel/soap\"><d:message "
                           "xmlns:DOVREL=\"urn:other\"><x:text xmlns:x=\"urn:other\">hi</x:text></d:message>"
                           "</d:echoMessageRequest>",
                           ""),
                  "echoMessage:text=hi;"},
        DecodeRow{"argument_in_no_namespace",
                  envelope("<DOVREL:echoTextRequest><text>hi</text></DOVREL:echoTextRequest>"), "echoText:''"},
        DecodeRow{"missing_argument", envelope("<DOVREL:echoTextRequest/>"), "echoText:''"},
        DecodeRow{"text_content_of_mixed_children",
                  envelope("<DOVREL:echoTextRequest><DOVREL:text>a<b>b</b><![CDATA[<c>]]></DOVREL:text>"
                           "</DOVREL:echoTextRequest>"),
                  "echoText:'ab<c>'"},
        DecodeRow{"soap_header_ignored",
                  "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                  "xmlns:DOVREL=\"http://dovrel.test/dovrel/soap\"><soap:Header><DOVREL:token>x</DOVREL:token>"
                  "</soap:Header><soap:Body><DOVREL:echoTextRequest><DOVREL:text>t</DOVREL:text>"
                  "</DOVREL:echoTextRequest></soap:Body></soap:Envelope>",
                  "echoText:'t'"},
        DecodeRow{"latin1_declared",
                  "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><s:Envelope "
                  "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><d:echoTextRequest "
                  "xmlns:d=\"http://dovrel.test/dovrel/soap\"><d:text>\xE9</d:text></d:echoTextRequest></s:Body>"
                  "</s:Envelope>",
                  "echoText:'\xC3\xA9'"},
        DecodeRow{"without_Request_suffix", envelope("<DOVREL:getStatistics/>"), "Malformed:getStatistics"},
        DecodeRow{"unknown_operation", envelope("<DOVREL:fooRequest/>"), "UnknownMethod:foo"},
        DecodeRow{"empty_body", envelope(""), "Malformed:"},
        DecodeRow{"two_body_elements", envelope("<DOVREL:aRequest/><DOVREL:bRequest/>"), "Malformed:aRequest bRequest"},
        DecodeRow{"other_envelope_namespace",
                  "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                  "<echoTextRequest/></soap:Body></soap:Envelope>",
                  "Malformed:"},
        DecodeRow{"single_argument_twice",
                  envelope("<DOVREL:echoTextRequest><DOVREL:text>a</DOVREL:text><DOVREL:text>b</DOVREL:text>"
                           "</DOVREL:echoTextRequest>"),
                  "Duplicate:text"},
        DecodeRow{"not_xml", "hello", "NotXml:"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FaultEnvelope, EscapesTextAndKeepsEmptyElements) {
    // The text containing "<" must come out escaped, and the empty field is still written as a
    // start tag and an end tag.
    std::string fault = fault_envelope({"a<b", "NONE", "", "text/xml"});
    EXPECT_NE(fault.find("<faultstring>a&lt;b</faultstring>"), std::string::npos);
    EXPECT_NE(fault.find("<stackTrace></stackTrace>"), std::string::npos);
}

} // namespace
} // namespace dovrel::web
