// The help markup onto a text document: each line form, inline styles, links, pictures, bullets and
// action lines, as tables of markup and the expected rendering (see document_dump.h).

#include "help/markup/markup_renderer.h"
#include "help/markup/text_tags.h"
#include "help/tests/document_dump.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <map>

namespace dovrel::help {
namespace {

// FakeHost answers the renderer's requests for pictures, included topics and script pages from
// fixed tables. It counts picture reads and script runs so that tests can check caching and the
// nesting limit.
class FakeHost : public MarkupHost {
public:
    // Every request is counted per file name before it is answered, which is how
    // EachPictureIsReadOncePerDocument sees whether the renderer cached a picture. Only three
    // names give a 16x16 blue image; any other name gives nullopt, which the missing-picture test
    // relies on.
    std::optional<QImage> image(const QString& file_name) override {
        ++image_reads[file_name];
        if (file_name == u"bc.gif" || file_name == u"bo.gif" || file_name == u"p.gif") {
            QImage picture(16, 16, QImage::Format_RGB32);
            picture.fill(Qt::blue);
            return picture;
        }
        return std::nullopt;
    }
    // "tself" includes itself, so rendering it nests until the nesting limit. "falcoma2d1" gives a
    // bold word and one list item. Any other name gives nullopt, which the table expects to render
    // nothing.
    std::optional<QString> topic_body(const QString& name) override {
        if (name == u"falcoma2d1") return QStringLiteral("9600 **baud**\n  * item");
        if (name == u"tself") return QStringLiteral("self\n{{include tself}}");
        return std::nullopt;
    }
    // The whole word list must match. script_runs counts every call that reaches the host, so the
    // self-calling test can prove that no script past kMaxNesting is requested.
    std::optional<PageBody> script_body(const QStringList& words) override {
        ++script_runs;
        if (words == QStringList{QStringLiteral("genindex")}) return markup_body(QStringLiteral("=== Index ==\n  * ((about What))"));
        if (words == QStringList{QStringLiteral("loop")}) return markup_body(QStringLiteral("again {{script loop}}\n{{script loop}}"));
        if (words == QStringList{QStringLiteral("quotes")}) {
            // A results page quoting an action line of a topic, its match in bold, between two items.
            return PageBody{QStringLiteral("  * a"),
                            TextLine{2, {{QStringLiteral("{{listbullet 0 "), false}, {QStringLiteral("bc.gif"), true},
                                         {QStringLiteral(" 1 p.gif}}"), false}}},
                            QStringLiteral("  * b")};
        }
        return std::nullopt;
    }
    int script_runs = 0;
    // A std::map, so operator[] in a test reads zero for a name that was never requested.
    std::map<QString, int> image_reads;
};

// A body rendered into a document of its own, with the host that served it.
struct Rendering {
    // A text_width of -1 leaves the document without a wrapping width; the layout test passes 400
    // so that its blocks get real positions.
    explicit Rendering(const QString& body, qreal text_width = -1) {
        document.setTextWidth(text_width);
        QTextCursor cursor(&document);
        // The renderer is a local that lives only for this call. Anything the tests read
        // afterwards, such as the placeholder image resource, must therefore be kept by the
        // document itself.
        MarkupRenderer renderer(host, fonts);
        renderer.render(cursor, body);
    }
    FakeHost host;
    // These are the same fonts that LooksFollowTheTags builds, so the look checks and the
    // renderings share one set.
    const HelpFonts fonts = make_fonts(QFont(QStringLiteral("Sans"), 9), 1);
    QTextDocument document;
};

// With exact_link_tags false, the table's dumps show every link's own tag as "link#", so rows do
// not depend on how tags are numbered. TouchingLinksNeverShareALinkTag passes true so that it can
// compare them.
QString render_to_dump(const QString& body, bool exact_link_tags = false) {
    const Rendering rendering(body);
    return test::dump_document(rendering.document, exact_link_tags);
}

// name becomes the test's suffix through the lambda at the end of the suite, so it must be unique
// and consist only of letters, digits and underscores.
struct RenderCase {
    const char* name;
    const char* markup;
    const char* expected;
};

class RenderTable : public testing::TestWithParam<RenderCase> {};

TEST_P(RenderTable, RendersAsExpected) {
    EXPECT_EQ(render_to_dump(QString::fromUtf8(GetParam().markup)).toStdString(), GetParam().expected);
}

// Rows written from the rules of the markup (heading forms, list items, inline openers, links).
INSTANTIATE_TEST_SUITE_P(
    Markup, RenderTable,
    testing::Values(
        RenderCase{"heading_level0", "==Title==", "Title{h0,all}"},
        RenderCase{"heading_level1", "===Title==", "Title{h1,all}"},
        RenderCase{"heading_level2_trimmed", "====  Sub part  ==", "Sub part{h2,all}"},
        RenderCase{"heading_level3_has_no_look", "=====Deep==", "Deep{h3,all}"},
        RenderCase{"heading_is_plain_text", "==**Not bold**==", "**Not bold**{h0,all}"},
        RenderCase{"heading_with_leading_blank_is_a_paragraph", " ==Title==", "==Title=="},
        RenderCase{"too_short_for_a_heading", "===", "==="},
        RenderCase{"indented_paragraph", "    two levels", "@40,40 two levels"},
        RenderCase{"tabs_do_not_indent", "\tx", "x"},
        RenderCase{"italic", "a //b// c", "a |b{italic}| c"},
        RenderCase{"bold_small_strike_underline_note", "**b**++s++--o--__u__!!n!!",
                   "b{bold}|s{small}|o{overstrike}|u{underline}|n{note}"},
        RenderCase{"unclosed_bold_then_working_italic", "a **b //c// d", "a **b |c{italic}| d"},
        RenderCase{"styles_nest", "__**((contents))**__", "contents{underline,bold,link,link#}->contents"},
        RenderCase{"same_opener_ends_at_first_closer", "**a **b** c", "a {bold}|b** c"},
        RenderCase{"link_without_text", "see ((contents))", "see |contents{link,link#}->contents"},
        RenderCase{"link_with_text", "((contents The whole tree))", "The whole tree{link,link#}->contents"},
        RenderCase{"square_link", "[[http://example.org/ a site]]", "a site{link,link#}->http://example.org/"},
        RenderCase{"copyright_inside_link", "((about (c) 2026 us)) (c)",
                   "\u00A9 2026 us{link,link#}->about| \u00A9"},
        RenderCase{"copyright_in_heading", "==(c) Dovrel==", "\u00A9 Dovrel{h0,all}"},
        RenderCase{"picture", "x ((bc.gif)) y", "x |[bc.gif]| y"},
        RenderCase{"picture_with_file_prefix_and_any_case", "((file:bc.GIF))", "[bc.GIF]"},
        RenderCase{"picture_that_is_a_link", "((bo.gif contents))", "[bo.gif]{link,link#}->contents"},
        RenderCase{"double_braces_inside_a_line_render_nothing", "a {{b}} c", "a  c"},
        RenderCase{"unknown_action_line", "  {{frobnicate now}}", ""},
        RenderCase{"include_renders_the_body", "{{include file:falcoma2d1}}", "9600 |baud{bold}\n@20,0 [i.circle]|\titem"},
        RenderCase{"unreadable_include_renders_nothing", "{{include nothere}}\nafter", "after"},
        RenderCase{"script_renders_its_body", "{{script genindex}}",
                   "Index{h1,all}\n@20,0 [i.circle]|\t|What{link,link#}->about"},
        RenderCase{"item_without_indent_has_no_margin", "* top", "[i.circle]|\ttop"},
        RenderCase{"item_four_blanks", "    * deep", "@40,20 [i.circle]|\tdeep"},
        RenderCase{"star_without_blank_is_text", "  *bold*", "@20,20 *bold*"},
        RenderCase{"sub_item_opens_the_bullet",
                   "{{listbullet 0 bc.gif 0.open bo.gif 1 p.gif}}\n  * top\n    * sub\n  * next",
                   "@20,0 [bo.gif]|\ttop\n@40,20 [p.gif]|\tsub\n@20,0 [bc.gif]|\tnext"},
        RenderCase{"blank_line_keeps_the_bullet_closed",
                   "{{listbullet 0 bc.gif 0.open bo.gif 1 p.gif}}\n  * top\n\n    * sub",
                   "@20,0 [bc.gif]|\ttop\n\n@40,20 [p.gif]|\tsub"},
        RenderCase{"reset_forgets_bullets", "{{listbullet 0 bc.gif}}\n{{listbullet reset 1 p.gif}}\n  * top",
                   "@20,0 [i.circle]|\ttop"},
        RenderCase{"quoted_lines_show_as_typed_and_never_run", "{{script quotes}}",
                   "@20,0 [i.circle]|\ta\n@40,40 {{listbullet 0 |bc.gif{bold}| 1 p.gif}}\n@20,0 [i.circle]|\tb"},
        RenderCase{"include_forgets_bullets", "{{listbullet 0 bc.gif}}\n{{include falcoma2d1}}\n  * top",
                   "9600 |baud{bold}\n@20,0 [i.circle]|\titem\n@20,0 [i.circle]|\ttop"}),
    [](const testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

// Guards against a topic that includes itself (or a generated page that asks for itself) recursing
// until the viewer's stack runs out: past the nesting limit the action renders nothing.
TEST(MarkupRenderer, SelfIncludeStopsAtTheNestingLimit) {
    // Each level renders "self" as a block and then includes tself again; the include past the
    // limit adds nothing. With kMaxNesting of 3 the expected dump is "self\nself\nself".
    const Rendering rendering(QStringLiteral("{{include tself}}"));
    QStringList expected;
    for (int level = 0; level < kMaxNesting; ++level) expected.append(QStringLiteral("self"));
    EXPECT_EQ(test::dump_document(rendering.document).toStdString(), expected.join(u'\n').toStdString());
}

// Each level renders "again " (its inline double braces render nothing), and then its action line
// runs the next level. That gives one "again " line per level.
TEST(MarkupRenderer, SelfCallingScriptStopsAtTheNestingLimit) {
    const Rendering rendering(QStringLiteral("{{script loop}}"));
    QStringList expected;
    for (int level = 0; level < kMaxNesting; ++level) expected.append(QStringLiteral("again "));
    EXPECT_EQ(test::dump_document(rendering.document).toStdString(), expected.join(u'\n').toStdString());
    // Past the limit the host is not asked at all, so the run count equals kMaxNesting exactly,
    // not kMaxNesting + 1.
    EXPECT_EQ(rendering.host.script_runs, kMaxNesting) << "a script past the limit is not even run";
}

// Three touching links dump as three pieces separated by "|". tag_of takes the text between the
// first comma and the next "}", which is the second tag of a piece like "a{link,<tag>}->a". Each
// neighbour's tag must differ.
TEST(MarkupRenderer, TouchingLinksNeverShareALinkTag) {
    const QString dump = render_to_dump(QStringLiteral("((a))((b))[[c]]"), true);
    const QStringList pieces = dump.split(QLatin1Char('|'));
    ASSERT_EQ(pieces.size(), 3) << dump.toStdString();
    auto tag_of = [](const QString& piece) { return piece.section(QLatin1Char(','), 1, 1).section(QLatin1Char('}'), 0, 0); };
    EXPECT_NE(tag_of(pieces[0]), tag_of(pieces[1]));
    EXPECT_NE(tag_of(pieces[1]), tag_of(pieces[2]));
}

// gone.gif is unknown to the host. The dump still shows a picture, the next line still renders,
// and the document holds a non-null image under "help-picture:gone.gif".
TEST(MarkupRenderer, MissingPictureShowsAPlaceholderAndThePageGoesOn) {
    const Rendering rendering(QStringLiteral("before ((gone.gif)) after\nnext line"));
    EXPECT_EQ(test::dump_document(rendering.document).toStdString(), "before |[gone.gif]| after\nnext line");
    const QVariant placeholder = rendering.document.resource(QTextDocument::ImageResource, QUrl(QStringLiteral("help-picture:gone.gif")));
    ASSERT_TRUE(placeholder.isValid());
    EXPECT_FALSE(placeholder.value<QImage>().isNull());
}

// Three references on two lines must lead to a single host read; the renderer serves the repeats
// from what it already has.
TEST(MarkupRenderer, EachPictureIsReadOncePerDocument) {
    Rendering rendering(QStringLiteral("((bc.gif)) ((bc.gif))\n((bc.gif))"));
    EXPECT_EQ(rendering.host.image_reads[QStringLiteral("bc.gif")], 1);
}

// Only size, weight and slant are compared, not the family, so the checks do not depend on which
// family the platform substitutes for "Sans".
bool same_face(const QFont& a, const QFont& b) {
    return a.pointSize() == b.pointSize() && a.pixelSize() == b.pixelSize() && a.bold() == b.bold() && a.italic() == b.italic();
}

// format_for_tags is checked directly, without rendering, against the fonts and colours the
// renderer uses.
TEST(MarkupRenderer, LooksFollowTheTags) {
    const HelpFonts fonts = make_fonts(QFont(QStringLiteral("Sans"), 9), 1);
    const QTextCharFormat heading = format_for_tags({QStringLiteral("h1"), QStringLiteral("all")}, fonts);
    EXPECT_TRUE(same_face(heading.font(), fonts.big));
    EXPECT_TRUE(heading.fontUnderline());
    const QTextCharFormat link = format_for_tags({QStringLiteral("note"), QStringLiteral("link")}, fonts);
    EXPECT_EQ(link.foreground().color(), link_colour());
    EXPECT_TRUE(link.fontUnderline());
    // Of two font tags the later-made one wins: small over bold over italic.
    EXPECT_TRUE(same_face(format_for_tags({QStringLiteral("small"), QStringLiteral("bold")}, fonts).font(), fonts.small));
    EXPECT_TRUE(same_face(format_for_tags({QStringLiteral("bold"), QStringLiteral("italic")}, fonts).font(), fonts.bold));
    EXPECT_TRUE(format_for_tags({QStringLiteral("overstrike")}, fonts).fontStrikeOut());
    EXPECT_EQ(format_for_tags({QStringLiteral("note")}, fonts).foreground().color(), note_colour());
}

// Where the layout puts the first character of a block's first line, and of its text after a tab.
qreal x_of(const QTextDocument& document, int block_number, int position_in_block) {
    // The block's left edge in document coordinates is added to the x that its first line reports
    // for the position. The document must already be laid out so that lineAt(0) exists.
    const QTextBlock block = document.findBlockByNumber(block_number);
    const QRectF rect = document.documentLayout()->blockBoundingRect(block);
    const QTextLine line = block.layout()->lineAt(0);
    return rect.left() + line.cursorToX(position_in_block);
}

TEST(MarkupRenderer, ListItemOfFourBlanksHasItsBulletAt20AndItsTextAt40) {
    const Rendering rendering(QStringLiteral("plain\n    * deep item\n  two blanks"), 400);
    const QTextDocument& document = rendering.document;
    // Querying the size forces the lazy layout to run before x_of reads any line.
    document.documentLayout()->documentSize();  // lay out
    // Measuring from the plain block's first character cancels the document's own margin out of
    // every comparison.
    const qreal origin = x_of(document, 0, 0);
    // In "    * deep item" the bullet picture is character 0, the tab is character 1 and the text
    // starts at character 2. So the bullet sits at 20 and the tab carries the text to 40.
    EXPECT_NEAR(x_of(document, 1, 0) - origin, 20, 0.5);
    EXPECT_NEAR(x_of(document, 1, 2) - origin, 40, 0.5);
    // A two-blank paragraph starts at 20, the same place as a four-blank item's bullet.
    EXPECT_NEAR(x_of(document, 2, 0) - origin, 20, 0.5);
}

} // namespace
} // namespace dovrel::help
