// Topic files, urls, the index and the search over a help directory of hand-made topics.

#include "help/content/help_directory.h"
#include "help/content/help_index.h"
#include "help/content/help_search.h"
#include "help/content/help_url.h"
#include "help/content/topic.h"
#include "help/tests/document_dump.h"
#include "help/tests/topic_folder.h"
#include "runtime/archive.h"
#include "tools/archive/archive_writer.h"

#include <gtest/gtest.h>

namespace dovrel::help {
namespace {

// Tests the help content on topics written to scratch folders or built into an in-memory archive.
// It covers parse_help_url and is_help_path through case tables, and the folder and archive
// directories with their path and size checks. It also covers parse_topic, the generated index,
// clean_search_line, and search_topics with the results page it feeds. The search tests share one
// folder of four topics made in SetUp, and each search first builds an expression from a
// SearchRequest, which fails on a bad regular expression.
struct UrlCase {
    const char* name;
    const char* url;
    UrlKind kind;
    // The url after parsing: a bare topic name gains "file:" and is lower-cased, and %20 is
    // decoded.
    const char* final_url;
    // The part after the scheme; it is empty for kind none.
    const char* rest;
};

class UrlTable : public testing::TestWithParam<UrlCase> {};

// Each case checks all three parts of the parse.
TEST_P(UrlTable, Classifies) {
    const HelpUrl url = parse_help_url(QString::fromUtf8(GetParam().url));
    EXPECT_EQ(url.kind, GetParam().kind);
    EXPECT_EQ(url.url.toStdString(), GetParam().final_url);
    EXPECT_EQ(url.rest.toStdString(), GetParam().rest);
}

// The url kinds a help link may have.
INSTANTIATE_TEST_SUITE_P(
    Urls, UrlTable,
    testing::Values(UrlCase{"topic_name_lower_cased", "ActionSQL", UrlKind::topic_file, "file:actionsql", "actionsql"},
                    UrlCase{"file_keeps_case", "file:sys/UnixBrowser", UrlKind::topic_file, "file:sys/UnixBrowser", "sys/UnixBrowser"},
                    UrlCase{"script", "script:genindex", UrlKind::script, "script:genindex", "genindex"},
                    UrlCase{"code_with_encoded_blank", "code:search.go%205", UrlKind::code, "code:search.go 5", "search.go 5"},
                    UrlCase{"http", "http://example.org/", UrlKind::external, "http://example.org/", "http://example.org/"},
                    UrlCase{"https_like_http", "https://example.org/", UrlKind::external, "https://example.org/", "https://example.org/"},
                    UrlCase{"mailto", "mailto:a@b.example", UrlKind::external, "mailto:a@b.example", "mailto:a@b.example"},
                    UrlCase{"path_without_file_scheme", "sys/unixbrowser", UrlKind::none, "sys/unixbrowser", ""},
                    UrlCase{"other_scheme", "ftp://example.org/", UrlKind::none, "ftp://example.org/", ""}),
    [](const testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

struct PathCase {
    const char* name;
    const char* path;
    // Whether is_help_path lets the path through.
    bool accepted;
};

class PathTable : public testing::TestWithParam<PathCase> {};

TEST_P(PathTable, OnlyPathsBelowTheHelpDirectory) {
    // Per the cases, parent steps anywhere, absolute paths, empty parts, backslashes and the empty
    // path are all refused.
    EXPECT_EQ(is_help_path(QString::fromUtf8(GetParam().path)), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(Paths, PathTable,
                         testing::Values(PathCase{"topic", "about.wtx", true}, PathCase{"subfolder", "sys/unixbrowser.wtx", true},
                                         PathCase{"parent", "../x.wtx", false}, PathCase{"inner_parent", "sys/../../x.wtx", false},
                                         PathCase{"absolute", "/etc/passwd", false}, PathCase{"empty_part", "sys//x.wtx", false},
                                         PathCase{"backslash", "..\\x.wtx", false}, PathCase{"empty", "", false}),
                         [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST(HelpDirectory, FolderRefusesPathsOutsideIt) {
    // secret.wtx lies one step above the directory that is opened, so "../secret.wtx" names a file
    // that really exists.
    const QString folder = test::make_topic_folder("outside", {{QStringLiteral("doc/a.wtx"), "A\nbody"}, {QStringLiteral("secret.wtx"), "S\nx"}});
    FolderHelpDirectory directory(folder + QStringLiteral("/doc"));
    EXPECT_TRUE(directory.read(QStringLiteral("a.wtx")).ok());
    EXPECT_FALSE(directory.read(QStringLiteral("../secret.wtx")).ok());
    // The listing holds only the files inside the directory, named relative to it.
    EXPECT_EQ(directory.topic_files(), QStringList{QStringLiteral("a.wtx")});
}

// Guards the message for a topic over the size limit: it said "no such help file" from the archive,
// as if the topic were missing.
TEST(HelpDirectory, TopicOverTheLimitIsTooLargeNotMissing) {
    // A title line plus kMaxHelpFile bytes of body, so the file is over the limit by the length of
    // its title line.
    const QByteArray big = "Big topic\n" + QByteArray(kMaxHelpFile, 'x');
    archive::ArchiveWriter writer;
    ASSERT_TRUE(writer.add_file("dovrel/doc/big.wtx", big.toStdString(), 1000).ok());
    // small.wtx shows that the topic over the limit doesn't stop the others from being read.
    ASSERT_TRUE(writer.add_file("dovrel/doc/small.wtx", "Small\nbody", 1000).ok());
    auto bytes = writer.build();
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    auto kit = archive::Archive::parse(*bytes);
    ASSERT_TRUE(kit.ok()) << kit.error();
    const QString folder = test::make_topic_folder("big", {{QStringLiteral("big.wtx"), big}, {QStringLiteral("small.wtx"), "Small\nbody"}});
    const ArchiveHelpDirectory from_archive(*kit);
    const FolderHelpDirectory from_folder(folder);
    // The same three reads run on both directory kinds through the HelpDirectory base, so their
    // messages must agree.
    for (const HelpDirectory* directory : {static_cast<const HelpDirectory*>(&from_archive), static_cast<const HelpDirectory*>(&from_folder)}) {
        // read_topic takes the bare name, while the message names the file with its .wtx ending.
        auto topic = read_topic(*directory, QStringLiteral("big"));
        ASSERT_FALSE(topic.ok());
        EXPECT_NE(topic.error().find("help file \"big.wtx\" is too large"), std::string::npos) << topic.error();
        EXPECT_TRUE(read_topic(*directory, QStringLiteral("small")).ok());
        // A missing topic still gets its own message, kept apart from the size message.
        auto missing = read_topic(*directory, QStringLiteral("gone"));
        ASSERT_FALSE(missing.ok());
        EXPECT_NE(missing.error().find("no such help file"), std::string::npos) << missing.error();
    }
}

TEST(Topic, TitleLineAndBody) {
    // The first line is the title, and the trailing line feed doesn't reach the body.
    const Topic full = parse_topic("The title\nline one\nline two\n");
    EXPECT_EQ(full.title, QStringLiteral("The title"));
    EXPECT_EQ(full.body, QStringLiteral("line one\nline two"));
    // A topic of one line has an empty body.
    const Topic title_only = parse_topic("Only a title\n");
    EXPECT_EQ(title_only.title, QStringLiteral("Only a title"));
    EXPECT_TRUE(title_only.body.isEmpty());
}

TEST(HelpIndex, DictionaryOrderWithALineBetweenLetters) {
    // notes.txt doesn't end in .wtx, so it is not indexed.
    const QString folder = test::make_topic_folder(
        "index", {{QStringLiteral("b.wtx"), "beta topic\n"},
                  {QStringLiteral("a.wtx"), "Alpha\n"},
                  {QStringLiteral("c10.wtx"), "Item 10\n"},
                  {QStringLiteral("c9.wtx"), "Item 9\n"},
                  {QStringLiteral("d1.wtx"), "Same title\n"},
                  {QStringLiteral("d2.wtx"), "Same title\n"},
                  {QStringLiteral("notes.txt"), "Not a topic\n"}});
    // Each entry is a list line linking the file name to its title, with a blank line between
    // groups of first letters.
    const GeneratedPage page = generate_index(FolderHelpDirectory(folder));
    EXPECT_EQ(page.title, QStringLiteral("Index"));
    // A lower-case title sorts with the upper-case ones; digit runs compare as numbers; of two
    // topics with one title the later file is listed.
    EXPECT_EQ(test::describe_body(page.body).toStdString(),
              "=== Alphabetical help index ==\n"
              "\n  * ((a Alpha))\n"
              "\n  * ((b beta topic))\n"
              "\n  * ((c9 Item 9))\n  * ((c10 Item 10))\n"
              "\n  * ((d2 Same title))");
}

struct CleanCase {
    const char* name;
    const char* line;
    const char* cleaned;
};

class CleanTable : public testing::TestWithParam<CleanCase> {};

TEST_P(CleanTable, KeepsWhatTheReaderSees) {
    // Per the cases, list and heading marks, link brackets, and bold and note marks are stripped,
    // while other markup stays as typed.
    EXPECT_EQ(clean_search_line(QString::fromUtf8(GetParam().line)).toStdString(), GetParam().cleaned);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CleanTable,
    testing::Values(CleanCase{"heading", "===Sending mail==", "Sending mail"},
                    CleanCase{"list_item", "    * an item", "an item"},
                    CleanCase{"one_blank_item_stays", " * not an item", " * not an item"},
                    CleanCase{"link_with_text", "see ((actionsql the SQL action)) now", "see the SQL action now"},
                    CleanCase{"link_without_text", "see ((actionsql)) now", "see actionsql now"},
                    CleanCase{"bold_and_note", "**strong** and !!red!!", "strong and red"},
                    CleanCase{"other_markup_stays", "//slanted// __under__", "//slanted// __under__"}),
    [](const testing::TestParamInfo<CleanCase>& info) { return std::string(info.param.name); });

class HelpSearchTest : public testing::Test {
protected:
    static QByteArray long_line() {
        // 300 characters: words of 9 letters and a blank, "needle" at 150.
        QByteArray line;
        while (line.size() < 150) line += "abcdefghi ";
        line += "needle ";
        while (line.size() < 300) line += "abcdefghi ";
        // The padding overshoots to 307 characters and is cut back to 300 here.
        return line.left(300);
    }
    void SetUp() override {
        // a holds f(x) on two lines, b matches "mail" only in its title line, c holds the long
        // line, and d holds upper-case text.
        m_folder = test::make_topic_folder(
            "search", {{QStringLiteral("a.wtx"), "First Topic\nplain f(x) here\nf(x) again\n"},
                       {QStringLiteral("b.wtx"), "Mail settings\nnothing to see\n"},
                       {QStringLiteral("c.wtx"), "Long\n" + long_line() + "\n"},
                       {QStringLiteral("d.wtx"), "Cases\nUPPER word\n"}});
    }
    // A failing expression fails the test, and the helper then returns no hits.
    std::vector<SearchHit> search(const char* text, bool match_case, bool regex) {
        auto expression = search_expression(SearchRequest{QString::fromUtf8(text), match_case, regex});
        EXPECT_TRUE(expression.ok()) << expression.error();
        if (!expression) return {};
        // Each call builds a new FolderHelpDirectory over the shared folder.
        return search_topics(FolderHelpDirectory(m_folder), *expression);
    }
    QString m_folder;
};

TEST_F(HelpSearchTest, ParenthesisIsLiteralWithoutRegularExpression) {
    const auto hits = search("f(x)", false, false);
    ASSERT_EQ(hits.size(), 1u);  // each topic at most once
    EXPECT_EQ(hits[0].topic, QStringLiteral("a"));
    // The first matching line is quoted with the match bold; the second f(x) line adds no hit.
    EXPECT_EQ(test::describe_runs(hits[0].line), QStringLiteral("plain **f(x)** here"));
}

TEST_F(HelpSearchTest, RegularExpressionAndCase) {
    // Matches both lines of a but still counts as one hit.
    EXPECT_EQ(search("f\\(x\\) (here|again)", false, true).size(), 1u);
    // With case matched, "upper" doesn't find "UPPER".
    EXPECT_EQ(search("upper", true, false).size(), 0u);
    const auto hits = search("upper", false, false);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(test::describe_runs(hits[0].line), QStringLiteral("**UPPER** word"));
}

TEST_F(HelpSearchTest, TitleLineIsSearchedToo) {
    const auto hits = search("mail", false, false);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].topic, QStringLiteral("b"));
    EXPECT_EQ(test::describe_runs(hits[0].line), QStringLiteral("**Mail** settings"));
}

TEST_F(HelpSearchTest, LongLineIsCutAroundTheMatch) {
    const auto hits = search("needle", false, false);
    ASSERT_EQ(hits.size(), 1u);
    const QString line = test::describe_runs(hits[0].line);
    EXPECT_TRUE(line.startsWith(QStringLiteral("..."))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral("..."))) << line.toStdString();
    // Drops the three dots at each end and the bold marks, leaving only the characters kept from
    // the line.
    QString kept = line.mid(3, line.size() - 6);
    kept.remove(QStringLiteral("**"));
    // Of the 300 characters at most 161 are kept, and the kept part still holds the match.
    EXPECT_LE(kept.size(), 161);
    EXPECT_TRUE(kept.contains(QStringLiteral("needle")));
    EXPECT_TRUE(line.contains(QStringLiteral("**needle**")));
}

TEST_F(HelpSearchTest, InvalidRegularExpressionIsAnError) {
    // An unbalanced parenthesis is refused as a regular expression but accepted as plain text.
    EXPECT_FALSE(search_expression(SearchRequest{QStringLiteral("a(b"), false, true}).ok());
    EXPECT_TRUE(search_expression(SearchRequest{QStringLiteral("a(b"), false, false}).ok());
}

TEST(HelpSearchPage, ListsHitsAsNumberedLinks) {
    // The hits are built by hand: topic, title, and the runs of the quoted line.
    const GeneratedPage page = search_results_page(
        QStringLiteral("mail"), {SearchHit{QStringLiteral("b"), QStringLiteral("Mail settings"), {{QStringLiteral("Mail"), true}, {QStringLiteral(" x"), false}}},
                                 SearchHit{QStringLiteral("c"), QStringLiteral("Other"), {{QStringLiteral("y"), false}}}});
    // The title counts the hits.
    EXPECT_EQ(page.title, QStringLiteral("Search results (2 found)"));
    // Each hit becomes a list line linking code:search.go%20 plus its position to its title,
    // followed by its quoted line as a text line of indent 2.
    EXPECT_EQ(test::describe_body(page.body).toStdString(),
              "=== Found 'mail' in 2 sections ==\n"
              "\n    * __**((code:search.go%200 Mail settings))**__\n    (text) **Mail** x"
              "\n    * __**((code:search.go%201 Other))**__\n    (text) y");
}

// Guards the results page against running a topic's markup: the hit of the contents topic is its
// listbullet line, which the page quotes as text (the match bold) instead of setting the bullets of
// the hits after it; a hit line holding a script action does not start a search of its own.
TEST_F(HelpSearchTest, HitLinesAreQuotedAsText) {
    // Both topics hold "gif" only inside action markup.
    const QString folder = test::make_topic_folder(
        "quoted", {{QStringLiteral("contents.wtx"), "Dovrel\n{{listbullet 0 bc.gif 0.open bo.gif}}\n"},
                   {QStringLiteral("other.wtx"), "Other\n  {{script search.generate gif 0 0}}\n"}});
    auto expression = search_expression(SearchRequest{QStringLiteral("gif"), false, false});
    ASSERT_TRUE(expression.ok());
    const auto hits = search_topics(FolderHelpDirectory(folder), *expression);
    const GeneratedPage page = search_results_page(QStringLiteral("gif"), hits);
    // The quoted lines keep the markup as typed, with only the matches in bold.
    EXPECT_EQ(test::describe_body(page.body).toStdString(),
              "=== Found 'gif' in 2 sections ==\n"
              "\n    * __**((code:search.go%200 Dovrel))**__\n    (text) {{listbullet 0 bc.**gif** 0.open bo.**gif**}}"
              "\n    * __**((code:search.go%201 Other))**__\n    (text) {{script search.generate **gif** 0 0}}");
}

} // namespace
} // namespace dovrel::help
