// Escaped text read back by a real XML parser (libxml2, as zeep's lxml) is the text that was sent,
// line ends included; what XML 1.0 cannot carry arrives as U+FFFD and never breaks the document.

#include "web/server/markup_escape.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <gtest/gtest.h>

#include <optional>

namespace dovrel::web {
namespace {

// The text content and the attribute "a" of <e a="..."> as a parser reads them; nullopt when the
// document is not well-formed.
struct ReadBack {
    std::string text;
    std::string attribute;
};

std::optional<ReadBack> parse_back(const std::string& escaped_text, const std::string& escaped_attribute) {
    const std::string document = "<e a=\"" + escaped_attribute + "\">" + escaped_text + "</e>";
    xmlDocPtr doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return std::nullopt;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    xmlChar* content = xmlNodeGetContent(root);
    xmlChar* attribute = xmlGetProp(root, reinterpret_cast<const xmlChar*>("a"));
    ReadBack back{content ? reinterpret_cast<const char*>(content) : "",
                  attribute ? reinterpret_cast<const char*>(attribute) : ""};
    xmlFree(content);
    xmlFree(attribute);
    xmlFreeDoc(doc);
    return back;
}

struct EscapeRow {
    const char* name;
    std::string sent;
    std::string received;  // what the parser reads back, in text and attribute alike
};

class EscapeRoundTrip : public testing::TestWithParam<EscapeRow> {};

TEST_P(EscapeRoundTrip, AParserReadsBackWhatWasSent) {
    const auto& row = GetParam();
    const auto back = parse_back(escape_text(row.sent), escape_attribute(row.sent));
    ASSERT_TRUE(back) << "not well-formed: " << escape_text(row.sent);
    EXPECT_EQ(back->text, row.received);
    EXPECT_EQ(back->attribute, row.received);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EscapeRoundTrip,
    testing::Values(
        // a received SMS "one\r\ntwo": a literal CR came back as LF
        EscapeRow{"crlf_from_an_sms", "one\r\ntwo", "one\r\ntwo"},
        EscapeRow{"lone_cr_and_lf", "a\rb\nc", "a\rb\nc"},
        EscapeRow{"tab", "a\tb", "a\tb"},
        EscapeRow{"markup", "<a href=\"x\">&amp;</a>", "<a href=\"x\">&amp;</a>"},
        EscapeRow{"greek", "Γειά σου", "Γειά σου"},
        EscapeRow{"astral", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        // what XML 1.0 cannot carry: controls, U+FFFE, U+FFFF, an encoded surrogate, broken UTF-8
        EscapeRow{"controls", std::string("a\x01\x1B\x00z", 5), "a\uFFFD\uFFFD\uFFFDz"},
        EscapeRow{"non_characters", "a\xEF\xBF\xBE\xEF\xBF\xBFz", "a\uFFFD\uFFFDz"},
        EscapeRow{"encoded_surrogate", "a\xED\xA0\x80z", "a\uFFFD\uFFFD\uFFFDz"},
        EscapeRow{"cut_sequence", "a\xC3", "a\uFFFD"},
        EscapeRow{"overlong_slash", "a\xC0\xAFz", "a\uFFFD\uFFFDz"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace dovrel::web
