/*
 * Tests the WSDL document and the HTML description page generated from the test service. The Wsdl
 * helper parses the generated text with libxml2 and answers XPath queries with one attribute value
 * per matched node, so tests can compare ordered name lists. Other tests check the exact opening
 * text, escaping of the endpoint address, and self_address. self_address builds the service's base
 * URL from the Host header, the port and the server name.
 */
#include "web/soap/description_page.h"
#include "web/soap/wsdl_writer.h"
#include "web/tests/test_service.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

namespace dovrel::web {
namespace {

// Evaluates XPath over the WSDL and returns the matched nodes' given attribute (or count).
class Wsdl {
public:
    // Parses without network access. The prefixes w, s and soap are registered for the queries and
    // are independent of the prefixes the document declares. If parsing fails, m_doc stays null
    // and parsed() reports it; the tests assert on that before querying.
    explicit Wsdl(const std::string& text) {
        m_doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET);
        m_context = xmlXPathNewContext(m_doc);
        xmlXPathRegisterNs(m_context, BAD_CAST "w", BAD_CAST "http://schemas.xmlsoap.org/wsdl/");
        xmlXPathRegisterNs(m_context, BAD_CAST "s", BAD_CAST "http://www.w3.org/2001/XMLSchema");
        xmlXPathRegisterNs(m_context, BAD_CAST "soap", BAD_CAST "http://schemas.xmlsoap.org/wsdl/soap/");
    }
    // The XPath context refers to the document, so it is freed first.
    ~Wsdl() {
        xmlXPathFreeContext(m_context);
        xmlFreeDoc(m_doc);
    }
    bool parsed() const { return m_doc != nullptr; }
    // Returns the attribute of each matched node in document order. A node without the attribute
    // adds an empty string, so the list length always equals the match count; this is how the
    // failingRequest sequence gets counted. An expression that fails to evaluate gives an empty
    // list.
    std::vector<std::string> attributes(const std::string& path, const char* attribute) {
        std::vector<std::string> out;
        xmlXPathObject* result = xmlXPathEvalExpression(BAD_CAST path.c_str(), m_context);
        for (int i = 0; result && result->nodesetval && i < result->nodesetval->nodeNr; ++i) {
            xmlChar* value = xmlGetProp(result->nodesetval->nodeTab[i], BAD_CAST attribute);
            // xmlGetProp returns a copy owned by the caller, so it is freed once it has been
            // copied into the std::string.
            out.push_back(value ? reinterpret_cast<char*>(value) : "");
            xmlFree(value);
        }
        xmlXPathFreeObject(result);
        return out;
    }

private:
    xmlDoc* m_doc = nullptr;
    xmlXPathContext* m_context = nullptr;
};

TEST(WsdlDocument, StartsWithTheDeclarationAndTheNamespacesInOrder) {
    auto service = test::make_test_service();
    std::string wsdl = wsdl_document(*service, "http://h:1/service/DOVREL/op");
    // rfind starting at position 0 can only match at the start, so this checks a prefix. The
    // doubled space inside the XML declaration is part of the expected text.
    EXPECT_EQ(wsdl.rfind("<?xml version=\"1.0\"  encoding=\"utf-8\"?>\n<definitions "
                         "xmlns=\"http://schemas.xmlsoap.org/wsdl/\" xmlns:http=\"http://schemas.xmlsoap.org/wsdl/http/\" "
                         "xmlns:mime=\"http://schemas.xmlsoap.org/wsdl/mime/\" "
                         "xmlns:s=\"http://www.w3.org/2001/XMLSchema\" xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" "
                         "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\" "
                         "xmlns:DOVREL=\"http://dovrel.test/dovrel/soap\" "
                         "targetNamespace=\"http://dovrel.test/dovrel/soap\"><types><s:schema "
                         "elementFormDefault=\"qualified\" targetNamespace=\"http://dovrel.test/dovrel/soap\">",
                         0),
              0u)
        << wsdl.substr(0, 600);
    // Worked number: the XML declaration is 39 characters, so its newline sits at index 39.
    // Searching from 45 skips that newline, and any newline found later would be white space
    // between elements.
    EXPECT_EQ(wsdl.find('\n', 45), std::string::npos) << "no white space between elements";
}

TEST(WsdlDocument, ListsTypesAndOperationsSortedAndFieldsInDeclarationOrder) {
    auto service = test::make_test_service();
    Wsdl wsdl(wsdl_document(*service, "http://h:1/service/DOVREL/op"));
    ASSERT_TRUE(wsdl.parsed());
    auto types = wsdl.attributes("/w:definitions/w:types/s:schema/s:element", "name");
    EXPECT_EQ(types, wsdl.attributes("/w:definitions/w:types/s:schema/s:complexType", "name"));
    // The order ignores case: "Message" sorts after "listMessagesResults" and before
    // "nothingRequest", where a byte-order sort would put it first. Each type appears as both an
    // element and a complexType, with the same names in the same order.
    std::vector<std::string> expected_types{
        "badShapeRequest",  "badShapeResults", "echoMessageRequest", "echoMessageResults", "echoTextRequest",
        "echoTextResults",  "failingRequest",  "failingResults",     "listMessagesRequest", "listMessagesResults",
        "Message",          "nothingRequest",  "nothingResults",     "throwingRequest",    "throwingResults"};
    EXPECT_EQ(types, expected_types);
    // In the WSDL the Message fields keep their declaration order, while the description page
    // lists them sorted.
    EXPECT_EQ(wsdl.attributes("//s:complexType[@name='Message']/s:sequence/s:element", "name"),
              (std::vector<std::string>{"text", "isFlash", "recipient", "sender", "smsc", "timeStamp"}));
    // A list result is a single element with maxOccurs unbounded, typed with the service's own
    // prefix.
    EXPECT_EQ(wsdl.attributes("//s:complexType[@name='listMessagesResults']//s:element", "maxOccurs"),
              std::vector<std::string>{"unbounded"});
    EXPECT_EQ(wsdl.attributes("//s:complexType[@name='listMessagesResults']//s:element", "type"),
              std::vector<std::string>{"DOVREL:Message"});
    EXPECT_EQ(wsdl.attributes("//s:complexType[@name='echoTextRequest']//s:element", "type"),
              std::vector<std::string>{"s:string"});
    // failingRequest has no fields but still has exactly one sequence; the sequence has no name
    // attribute, so it is counted through an empty entry.
    EXPECT_EQ(wsdl.attributes("//s:complexType[@name='failingRequest']/s:sequence", "name").size(), 1u);
    std::vector<std::string> operations{"badShape", "echoMessage", "echoText", "failing",
                                        "listMessages", "nothing", "throwing"};
    EXPECT_EQ(wsdl.attributes("/w:definitions/w:portType/w:operation", "name"), operations);
    EXPECT_EQ(wsdl.attributes("/w:definitions/w:binding/w:operation", "name"), operations);
    // Each operation contributes two w:message entries.
    EXPECT_EQ(wsdl.attributes("/w:definitions/w:message", "name").size(), 2 * operations.size());
    EXPECT_EQ(wsdl.attributes("//w:binding/w:operation[@name='echoText']/soap:operation", "soapAction"),
              std::vector<std::string>{"DOVREL:echoText"});
    EXPECT_EQ(wsdl.attributes("//w:service/w:port/soap:address", "location"),
              std::vector<std::string>{"http://h:1/service/DOVREL/op"});
}

TEST(WsdlDocument, EscapesTheEndpointAddress) {
    auto service = test::make_test_service();
    // The address contains a quote and angle brackets. It must come out escaped inside the
    // location attribute so it can neither close the attribute nor add an element.
    std::string wsdl = wsdl_document(*service, "http://a\"><x/>/op");
    EXPECT_NE(wsdl.find("location=\"http://a&quot;&gt;&lt;x/&gt;/op\""), std::string::npos);
}

struct AddressRow {
    const char* name;
    bool has_host;
    const char* host;
    int port;
    const char* expected;
};

class SelfAddress : public testing::TestWithParam<AddressRow> {};

// Rows: a Host header with a port is used as given, and one without a port gets the context port
// appended. Port 80 is left out of the URL. With no Host header the server name is used. A
// bracketed IPv6 literal with its port passes through unchanged.
TEST_P(SelfAddress, FollowsTheHostHeader) {
    HttpRequest request;
    request.has_host = GetParam().has_host;
    request.host = GetParam().host;
    ServerContext context;
    context.port = GetParam().port;
    context.server_name = "machine";
    EXPECT_EQ(self_address(request, context), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(HostForms, SelfAddress,
                         testing::Values(AddressRow{"host_with_port", true, "127.0.0.1:8090", 8090,
                                                    "http://127.0.0.1:8090"},
                                         AddressRow{"host_without_port", true, "myhost", 8090, "http://myhost:8090"},
                                         AddressRow{"no_host_header", false, "", 8090, "http://machine:8090"},
                                         AddressRow{"port_80", true, "myhost", 80, "http://myhost"},
                                         AddressRow{"ipv6_literal", true, "[::1]:8090", 8090, "http://[::1]:8090"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks the author text, escaped both in an HTML comment and in the options table, and a missing
// option value shown as an italic N/A.
TEST(DescriptionPage, HasTheAnchorsAndSortedListsOfTheService) {
    auto service = test::make_test_service();
    std::string page = description_page(*service);
    EXPECT_NE(page.find("<title>Test SOAP service</title>"), std::string::npos);
    EXPECT_NE(page.find("Test SOAP service -- <a href=\"/service/DOVREL/wsdl\">WSDL(xml)</a>"), std::string::npos);
    EXPECT_NE(page.find("<!-- Tester &lt;tester@example.org&gt; -->"), std::string::npos);
    EXPECT_NE(page.find("<tr><td>author</td><td>Tester &lt;tester@example.org&gt;</td></tr>"), std::string::npos);
    EXPECT_NE(page.find("<tr><td>checkheader</td><td>::WS::Server::ok</td></tr>"), std::string::npos);
    EXPECT_NE(page.find("<tr><td>inheaders</td><td><i>N/A</i></td></tr>"), std::string::npos);
    for (const char* anchor : {"id=\"TOC\"", "id=\"OperDetails\"", "id=\"CustomTypeDetails\"",
                               "id=\"SimpleTypeDetails\"", "id=\"op_echoMessage\"", "id=\"type_Message\""}) {
        EXPECT_NE(page.find(anchor), std::string::npos) << anchor;
    }
    // Options, operations and fields in dictionary order.
    EXPECT_LT(page.find("<td>outheaders</td>"), page.find("<td>prefix</td>"));
    EXPECT_LT(page.find("id=\"op_badShape\""), page.find("id=\"op_echoMessage\""));
    EXPECT_LT(page.find("id=\"op_listMessages\""), page.find("id=\"op_nothing\""));
    // Field positions are searched from the Message type's anchor, so mentions earlier on the page
    // do not count. Names listed alphabetically must then give rising positions.
    size_t message = page.find("id=\"type_Message\"");
    std::vector<size_t> at;
    for (const char* field : {"isFlash", "recipient", "sender", "smsc", "text", "timeStamp"}) {
        at.push_back(page.find("<td>" + std::string(field) + "</td>", message));
    }
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
    EXPECT_NE(page.find("<a href=\"#type_Message\">Message()</a>"), std::string::npos);
    EXPECT_NE(page.find("<td>unsignedInt</td>"), std::string::npos);
    // Documentation is the service's own HTML, line breaks shown.
    EXPECT_NE(page.find("Echo a message.<br>\n<P>Fields as <em>received</em>.</P>"), std::string::npos);
    EXPECT_NE(page.find("<a href=\"#TOC\">List of Operations</a> | <a href=\"#OperDetails\">Operation Details</a> | "
                        "<a href=\"#SimpleTypeDetails\">Simple Types</a> | <a href=\"#CustomTypeDetails\">Custom "
                        "Types</a>"),
              std::string::npos);
}

} // namespace
} // namespace dovrel::web
