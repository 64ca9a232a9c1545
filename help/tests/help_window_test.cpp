// The viewer window on the offscreen platform: navigation and history, title-only topics, the link
// bar, external links, search and its dialog, the index, font steps, links under the pointer and
// the context menu.

#include "help/content/help_directory.h"
#include "help/viewer/browser_launcher.h"
#include "help/viewer/help_link_bar.h"
#include "help/viewer/help_page_view.h"
#include "help/viewer/help_search_dialog.h"
#include "help/viewer/help_window.h"
#include "help/tests/topic_folder.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextImageFormat>

#include <map>

namespace dovrel::help {
namespace {

// Builds a topic whose title is "Long page", followed by 200 filler lines and, last, the only line
// holding "treasure". A search hit on it therefore lies well below the first screen, and opening
// it must scroll; the search test checks exactly that through the scroll bar value.
QByteArray long_topic() {
    QByteArray body = "Long page\n==Long page==\n";
    for (int i = 0; i < 200; ++i) body += "Filler line number " + QByteArray::number(i) + "\n";
    body += "The hidden treasure is here.\n";
    return body;
}

class HelpWindowTest : public testing::Test {
protected:
    void SetUp() override {
        // The static counter gives every SetUp its own folder name, "viewer1", then "viewer2" and
        // so on, so no test sees files written for another.
        static int folder_number = 0;
        m_directory = std::make_unique<FolderHelpDirectory>(test::make_topic_folder(
            "viewer" + std::to_string(++folder_number),
            {{QStringLiteral("contents.wtx"), "Dovrel\n  * ((a Topic A))\n  * ((b Topic B))\nAnother: ((c))"},
             {QStringLiteral("a.wtx"), "Topic A\nText of A with ((b))((lower)) and a needle."},
             {QStringLiteral("b.wtx"), "Topic B\nText of B."},
             {QStringLiteral("c.wtx"), "Topic C\nText of C (with a Needle)."},
             {QStringLiteral("lower.wtx"), "Lower\nlower-case file"},
             {QStringLiteral("titleonly.wtx"), "Only the title\n"},
             {QStringLiteral("long.wtx"), long_topic()},
             {QStringLiteral("sys/unixbrowser.wtx"), "No browser\nNo browser could be started."}}));
        m_window = std::make_unique<HelpWindow>(*m_directory);
        // Replaces the browser start: each url handed over is recorded in m_opened, and the return
        // value, taken from m_browser_starts, decides whether the window treats the start as
        // successful.
        m_window->set_external_opener([this](const QString& url) {
            m_opened.append(url);
            return m_browser_starts;
        });
        // A fatal failure here ends SetUp and gtest then skips the test body, so every test may
        // assume the contents page is loaded.
        ASSERT_TRUE(m_window->goto_url(QStringLiteral("contents")).ok());
        m_window->show();
        // Mouse positions come from cursorRect, so the window has to be laid out and exposed
        // before any test moves or clicks the mouse.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    QString page_text() const { return m_window->page()->toPlainText(); }
    QString link(HelpLinkBar::Link which) const { return m_window->link_bar()->url(which); }
    QStringList history() const { return m_window->history().urls(); }

    // The viewport point of a document position, for the mouse.
    QPoint point_of(int position) const {
        QTextCursor cursor(m_window->page()->document());
        cursor.setPosition(position);
        // cursorRect is the thin caret box at the position, and its centre lies on the left edge
        // of the character there. The 2 pixels to the right put the pointer inside that character,
        // so it hits the link starting at the position and not the one ending before it.
        return m_window->page()->cursorRect(cursor).center() + QPoint(2, 0);
    }
    // Raw text keeps one character per block separator and per embedded image, so its indices
    // equal cursor positions; -1 means the text is not on the page.
    int position_of(const QString& text) const { return static_cast<int>(m_window->page()->document()->toRawText().indexOf(text)); }

    std::unique_ptr<FolderHelpDirectory> m_directory;
    std::unique_ptr<HelpWindow> m_window;
    QStringList m_opened;
    // Set to false before an external link to make the opener report a failed start.
    bool m_browser_starts = true;
};

// History holds only the contents page, so the link bar has no url for back or forward.
TEST_F(HelpWindowTest, StartsOnTheContentsWithBackAndForwardInactive) {
    EXPECT_EQ(m_window->current_url(), QStringLiteral("file:contents"));
    EXPECT_EQ(m_window->title_text(), QStringLiteral("Dovrel"));
    EXPECT_TRUE(link(HelpLinkBar::back).isEmpty());
    EXPECT_TRUE(link(HelpLinkBar::forward).isEmpty());
    EXPECT_EQ(m_window->windowTitle(), QStringLiteral("Dovrel: Help"));
}

// History goes contents, a, b. Going back to a leaves b ahead; opening c then replaces it, so b
// vanishes from the list and forward is empty again.
TEST_F(HelpWindowTest, BackThenANewPageDropsTheForwardEntries) {
    ASSERT_TRUE(m_window->goto_url(QStringLiteral("a")).ok());
    ASSERT_TRUE(m_window->goto_url(QStringLiteral("b")).ok());
    QTest::mouseClick(m_window->link_bar()->label(HelpLinkBar::back), Qt::LeftButton);
    EXPECT_EQ(m_window->current_url(), QStringLiteral("file:a"));
    EXPECT_EQ(m_window->title_text(), QStringLiteral("Topic A"));
    // Back and forward are links of the code: kind carrying a relative step through the history,
    // -1 or 1.
    EXPECT_EQ(link(HelpLinkBar::forward), QStringLiteral("code:gohistory 1"));
    ASSERT_TRUE(m_window->goto_url(QStringLiteral("c")).ok());
    EXPECT_EQ(history(), (QStringList{QStringLiteral("file:contents"), QStringLiteral("file:a"), QStringLiteral("file:c")}));
    EXPECT_TRUE(link(HelpLinkBar::forward).isEmpty());
    EXPECT_EQ(link(HelpLinkBar::back), QStringLiteral("code:gohistory -1"));
    // BackSpace follows Back.
    QTest::keyClick(m_window->page(), Qt::Key_Backspace);
    EXPECT_EQ(m_window->current_url(), QStringLiteral("file:a"));
}

// Topic names are matched without regard to case and with or without the "file:" prefix, so "A"
// and "file:a" name the page already shown and only contents and a remain in the history.
TEST_F(HelpWindowTest, LinkToThePageShownAddsNoHistoryEntry) {
    ASSERT_TRUE(m_window->goto_url(QStringLiteral("a")).ok());
    ASSERT_TRUE(m_window->goto_url(QStringLiteral("A")).ok());
    ASSERT_TRUE(m_window->goto_url(QStringLiteral("file:a")).ok());
    EXPECT_EQ(history().size(), 2);
}

// A topic with a title line and no body only retitles the window; url, page and history stay as
// they were.
TEST_F(HelpWindowTest, TitleOnlyTopicChangesTheTitleButNotThePage) {
    const QString before = page_text();
    ASSERT_TRUE(m_window->goto_url(QStringLiteral("titleonly")).ok());
    EXPECT_EQ(m_window->title_text(), QStringLiteral("Only the title"));
    EXPECT_EQ(page_text(), before);
    EXPECT_EQ(m_window->current_url(), QStringLiteral("file:contents"));
    EXPECT_EQ(history().size(), 1);
}

// A missing topic reports an error and keeps both the page and the title of the topic shown before
// it.
TEST_F(HelpWindowTest, UpperCaseTopicOpensTheLowerCaseFileAndAMissingOneIsAnError) {
    ASSERT_TRUE(m_window->goto_url(QStringLiteral("LOWER")).ok());
    EXPECT_EQ(m_window->current_url(), QStringLiteral("file:lower"));
    const QString before = page_text();
    EXPECT_FALSE(m_window->goto_url(QStringLiteral("nothere")).ok());
    EXPECT_EQ(page_text(), before);
    EXPECT_EQ(m_window->title_text(), QStringLiteral("Lower"));
}

// name becomes the suffix of the generated test name through the lambda at the instantiation, so
// it must be made of letters, digits and underscores only.
struct IgnoredUrlCase {
    const char* name;
    const char* url;
};

class IgnoredUrls : public HelpWindowTest, public testing::WithParamInterface<IgnoredUrlCase> {};

// Urls of no known kind, and code: commands outside the viewer's table, change nothing.
TEST_P(IgnoredUrls, LeaveThePageAsItWas) {
    // The result of goto_url is not checked; the test is about the absence of any effect: same
    // page, one history entry, nothing handed to the opener.
    const QString before = page_text();
    (void)m_window->goto_url(QString::fromUtf8(GetParam().url));
    EXPECT_EQ(page_text(), before);
    EXPECT_EQ(history().size(), 1);
    EXPECT_TRUE(m_opened.isEmpty());
}

// The last case shows that even a known command, gohistory, is refused when it carries one word
// more than expected.
INSTANTIATE_TEST_SUITE_P(Urls, IgnoredUrls,
                         testing::Values(IgnoredUrlCase{"path_without_scheme", "sys/unixbrowser"},
                                         IgnoredUrlCase{"ftp", "ftp://example.org/"},
                                         IgnoredUrlCase{"unknown_code", "code:exec%20rm%20-rf"},
                                         IgnoredUrlCase{"unknown_script", "script:exec rm"},
                                         IgnoredUrlCase{"code_with_extra_words", "code:gohistory -1 x"}),
                         [](const testing::TestParamInfo<IgnoredUrlCase>& info) { return std::string(info.param.name); });

// The https url is decoded before it reaches the opener, "a%20b" becoming "a b", while the mailto
// url passes as written; neither changes the page. When the opener returns false, the window opens
// the sys/unixbrowser topic instead.
TEST_F(HelpWindowTest, ExternalLinksGoToTheBrowserAndWithoutOneToTheHelpPage) {
    ASSERT_TRUE(m_window->goto_url(QStringLiteral("https://example.org/a%20b")).ok());
    ASSERT_TRUE(m_window->goto_url(QStringLiteral("mailto:someone@example.org")).ok());
    EXPECT_EQ(m_opened, (QStringList{QStringLiteral("https://example.org/a b"), QStringLiteral("mailto:someone@example.org")}));
    EXPECT_EQ(m_window->current_url(), QStringLiteral("file:contents"));
    m_browser_starts = false;
    ASSERT_TRUE(m_window->goto_url(QStringLiteral("http://example.org/")).ok());
    EXPECT_EQ(m_window->current_url(), QStringLiteral("file:sys/unixbrowser"));
}

// In a.wtx the links ((b)) and ((lower)) show as "b" and "lower" with nothing between them, giving
// the text "blower and"; each must still be hovered and followed on its own.
TEST_F(HelpWindowTest, ClickOnALinkFollowsItAndTheHoverCoversThatLinkOnly) {
    ASSERT_TRUE(m_window->goto_url(QStringLiteral("a")).ok());
    QWidget* viewport = m_window->page()->viewport();
    const int b = position_of(QStringLiteral("blower and"));
    ASSERT_GE(b, 0) << page_text().toStdString();
    QTest::mouseMove(viewport, point_of(b));
    // The hovered range is a half-open pair of positions: [b, b+1) covers the single letter "b",
    // and the next check covers "lower", five letters from b+1 to b+6.
    EXPECT_EQ(m_window->page()->hovered_range(), (std::pair<int, int>{b, b + 1}));
    // The touching link next to it is a link of its own.
    QTest::mouseMove(viewport, point_of(b + 1));
    EXPECT_EQ(m_window->page()->hovered_range(), (std::pair<int, int>{b + 1, b + 6}));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, point_of(b + 1));
    EXPECT_EQ(m_window->current_url(), QStringLiteral("file:lower"));
    // Opening a new page clears the hover, shown as the pair {0, 0}.
    EXPECT_EQ(m_window->page()->hovered_range(), (std::pair<int, int>{0, 0}));
}

// The index is a generated page (url script:genindex) sorted by topic title, not by file name:
// "Long page" from long.wtx comes before "Lower" from lower.wtx because "n" sorts before "w".
TEST_F(HelpWindowTest, IndexListsTheTopicsByTitle) {
    QTest::mouseClick(m_window->link_bar()->label(HelpLinkBar::index), Qt::LeftButton);
    EXPECT_EQ(m_window->current_url(), QStringLiteral("script:genindex"));
    EXPECT_EQ(m_window->title_text(), QStringLiteral("Index"));
    const QString text = page_text();
    EXPECT_LT(text.indexOf(QStringLiteral("Dovrel")), text.indexOf(QStringLiteral("Long page")));
    EXPECT_LT(text.indexOf(QStringLiteral("Long page")), text.indexOf(QStringLiteral("Lower")));
    EXPECT_LT(text.indexOf(QStringLiteral("Only the title")), text.indexOf(QStringLiteral("Topic A")));
}

// F3 opens the dialog with an empty entry and a disabled Find button; Return finds and hides it.
// Only long.wtx contains "treasure", so one section is found.
TEST_F(HelpWindowTest, SearchThroughTheDialogThenOpenAHitAndComeBack) {
    QTest::keyClick(m_window.get(), Qt::Key_F3);
    HelpSearchDialog* dialog = m_window->search_dialog();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->find_button()->isEnabled());
    QTest::keyClicks(dialog->text_entry(), QStringLiteral("treasure"));
    ASSERT_TRUE(dialog->find_button()->isEnabled());
    QTest::keyClick(dialog->text_entry(), Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(m_window->title_text(), QStringLiteral("Search results (1 found)"));
    EXPECT_TRUE(page_text().contains(QStringLiteral("Found 'treasure' in 1 sections")));

    // The hit opens its topic scrolled to the match.
    const int hit = position_of(QStringLiteral("Long page"));
    // The hit line of the results carries the topic's title; clicking it opens the topic.
    ASSERT_GE(hit, 0);
    QTest::mouseClick(m_window->page()->viewport(), Qt::LeftButton, {}, point_of(hit));
    EXPECT_EQ(m_window->current_url(), QStringLiteral("file:long"));
    // This cursor lives in the newly opened document, so position_of now searches the long topic
    // itself.
    QTextCursor match(m_window->page()->document());
    match.setPosition(position_of(QStringLiteral("treasure")));
    EXPECT_GT(m_window->page()->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(m_window->page()->viewport()->rect().contains(m_window->page()->cursorRect(match).center()));

    // Back shows the results again.
    (void)m_window->goto_url(link(HelpLinkBar::back));
    // Following the back link's code: url returns to the results page with the same count in its
    // title.
    EXPECT_EQ(m_window->title_text(), QStringLiteral("Search results (1 found)"));
}

// In regular expression mode "ne+dle (" has an unbalanced parenthesis and is refused by disabling
// Find; the same check runs again whenever the box is toggled.
TEST_F(HelpWindowTest, SearchDialogKeepsItsSwitchesAndRefusesInvalidExpressions) {
    m_window->open_search();
    HelpSearchDialog* dialog = m_window->search_dialog();
    dialog->regular_expression_box()->setChecked(true);
    QTest::keyClicks(dialog->text_entry(), QStringLiteral("ne+dle ("));
    EXPECT_FALSE(dialog->find_button()->isEnabled());
    dialog->text_entry()->clear();
    dialog->regular_expression_box()->setChecked(false);
    QTest::keyClicks(dialog->text_entry(), QStringLiteral("(with"));
    ASSERT_TRUE(dialog->find_button()->isEnabled());
    // Switched on after the text was typed: the text is checked as an expression then too.
    dialog->regular_expression_box()->setChecked(true);
    EXPECT_FALSE(dialog->find_button()->isEnabled());
    const QString before = page_text();
    // A click on the disabled button does nothing, so page and url stay on the contents.
    QTest::mouseClick(dialog->find_button(), Qt::LeftButton);
    EXPECT_EQ(page_text(), before);
    EXPECT_EQ(m_window->current_url(), QStringLiteral("file:contents"));

    // Reopening keeps the switches as they were left and selects the previous text, so typing
    // would replace it.
    m_window->open_search();
    EXPECT_TRUE(dialog->regular_expression_box()->isChecked());
    EXPECT_EQ(dialog->text_entry()->selectedText(), QStringLiteral("(with"));
    dialog->regular_expression_box()->setChecked(false);
    dialog->match_case_box()->setChecked(true);
    // As plain text "(with" occurs only in c.wtx, "Text of C (with a Needle).", so there is one
    // result and it names Topic C.
    QTest::keyClick(dialog->text_entry(), Qt::Key_Return);
    EXPECT_EQ(m_window->title_text(), QStringLiteral("Search results (1 found)"));
    EXPECT_TRUE(page_text().contains(QStringLiteral("Topic C")));
}

// The search text travels inside a script: url as a quoted word; brackets, braces and blanks in it
// stay text and never become a command of the viewer.
TEST_F(HelpWindowTest, SearchTextIsData) {
    // The text contains braces and a bracketed genindex. A zero count and the literal text in the
    // summary, rather than an Index page, show it was searched for as written.
    m_window->open_search();
    m_window->search_dialog()->text_entry()->setText(QStringLiteral("} [genindex] {"));
    QTest::keyClick(m_window->search_dialog()->text_entry(), Qt::Key_Return);
    EXPECT_EQ(m_window->title_text(), QStringLiteral("Search results (0 found)"));
    EXPECT_TRUE(page_text().contains(QStringLiteral("Found '} [genindex] {' in 0 sections")));
}

// A viewer on topics of its own, shown as the user sees it.
struct OwnTopicsViewer {
    // directory is declared before window, so it is built first and the window receives a finished
    // directory; swapping the two members would break that. The constructor only shows the window;
    // each test navigates and waits for exposure itself.
    OwnTopicsViewer(const std::string& name, const std::map<QString, QByteArray>& files)
        : directory(test::make_topic_folder(name, files)), window(directory) {
        window.show();
    }
    FolderHelpDirectory directory;
    HelpWindow window;
};

// Guards against the crash of a topic that includes itself ("goto tself"): the nesting stops and the
// page shows.
TEST(HelpWindowNesting, TopicThatIncludesItselfShows) {
    // The page starting with the topic's line twice shows the include was expanded at least once
    // before the nesting stopped.
    OwnTopicsViewer viewer("tself", {{QStringLiteral("tself.wtx"), "Self\nline of tself\n{{include tself}}\n"}});
    ASSERT_TRUE(viewer.window.goto_url(QStringLiteral("tself")).ok());
    EXPECT_EQ(viewer.window.title_text(), QStringLiteral("Self"));
    EXPECT_TRUE(viewer.window.page()->toPlainText().startsWith(QStringLiteral("line of tself\nline of tself")));
}

// Guards the results page against running markup of the hit lines (F3, "gif", Find): the contents'
// listbullet line is shown, the hits after it keep their own bullets, and a hit line holding a
// script action starts no search inside the results.
TEST(HelpWindowSearch, HitLinesShowAsTextAndNeverRun) {
    // "gif" occurs on one line of each of the three topics, hence 3 found; the results must show
    // each of those lines as plain text, markup included.
    OwnTopicsViewer viewer("gifsearch", {{QStringLiteral("contents.wtx"), "Dovrel\n{{listbullet 0 bc.gif 1 p.gif}}\n  * ((pics))\n"},
                                         {QStringLiteral("pics.wtx"), "Pictures\nThe ((bc.gif)) closed book.\n"},
                                         {QStringLiteral("zscript.wtx"), "Searching\n  {{script search.generate gif 0 0}}\n"}});
    ASSERT_TRUE(viewer.window.goto_url(QStringLiteral("contents")).ok());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer.window));
    QTest::keyClick(&viewer.window, Qt::Key_F3);
    HelpSearchDialog* dialog = viewer.window.search_dialog();
    QTest::keyClicks(dialog->text_entry(), QStringLiteral("gif"));
    QTest::mouseClick(dialog->find_button(), Qt::LeftButton);
    EXPECT_EQ(viewer.window.title_text(), QStringLiteral("Search results (3 found)"));
    const QString text = viewer.window.page()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("{{listbullet 0 bc.gif 1 p.gif}}"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("The bc.gif closed book."))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("{{script search.generate gif 0 0}}"))) << text.toStdString();
    // A second "Found '" would mean the script line of zscript.wtx had run a search of its own
    // inside the results.
    EXPECT_EQ(text.count(QStringLiteral("Found '")), 1) << text.toStdString();
    // Every bullet of the results is the default one: no picture named after a hit line was asked for.
    for (QTextBlock block = viewer.window.page()->document()->begin(); block.isValid(); block = block.next()) {
        // Pictures in a QTextDocument are fragments with an image char format, so walking every
        // fragment of every block finds every bullet picture on the results page.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat()) {
                EXPECT_EQ(format.toImageFormat().name(), QStringLiteral("help-picture:i.circle"));
            }
        }
    }
}

TEST_F(HelpWindowTest, FontStepsStayWithinTheirRangeAndRestyleThePage) {
    // before is read from the first block while the font step is still 0.
    const int before = m_window->page()->document()->begin().charFormat().font().pointSize();
    // Twenty presses overshoot the range: the increment must stop at its top, 10, rather than go
    // on rising, and twenty presses downwards likewise stop at -4.
    for (int i = 0; i < 20; ++i) QTest::keyClick(m_window->page(), Qt::Key_BracketRight, Qt::ControlModifier);
    EXPECT_EQ(m_window->font_increment(), 10);
    QTextCursor first(m_window->page()->document());
    // QTextCursor::charFormat reports the character before the cursor, so the +1 reads the "T" of
    // the "Topic A" link text.
    first.setPosition(position_of(QStringLiteral("Topic A")) + 1);
    // QFont gives -1 for whichever of point and pixel size is unused, so the sum is the real size
    // minus one, whichever unit the restyled page uses.
    EXPECT_GT(first.charFormat().font().pointSize() + first.charFormat().font().pixelSize(), before);
    for (int i = 0; i < 20; ++i) QTest::keyClick(m_window->page(), Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(m_window->font_increment(), -4);
}

TEST_F(HelpWindowTest, ContextMenuEntriesFollowThePage) {
    // Matches an entry by its text without the shortcut after the tab and without '&' mnemonic
    // marks, so "Search...\tF3" is found as "Search..."; returns nullptr when no entry matches.
    auto entry = [this](const char* text) -> QAction* {
        for (QAction* action : m_window->context_menu()->actions()) {
            if (action->text().section(u'\t', 0, 0).remove(u'&') == QLatin1String(text)) return action;
        }
        return nullptr;
    };
    ASSERT_NE(entry("Back"), nullptr);
    EXPECT_FALSE(entry("Back")->isEnabled());
    EXPECT_FALSE(entry("Copy")->isEnabled());
    EXPECT_TRUE(entry("Select all")->isEnabled());
    EXPECT_EQ(entry("Search...")->text(), QStringLiteral("Search...\tF3"));
    // Select all is enabled only while something remains unselected, and Copy only while there is
    // a selection; selecting everything swaps both.
    entry("Select all")->trigger();
    EXPECT_TRUE(entry("Copy")->isEnabled());
    EXPECT_FALSE(entry("Select all")->isEnabled());
    entry("Page index")->trigger();
    EXPECT_EQ(m_window->title_text(), QStringLiteral("Index"));
    // Back is enabled once the index has added a second history entry.
    EXPECT_TRUE(entry("Back")->isEnabled());
    entry("Increase font size")->trigger();
    // From 0, one increase gives 2.
    EXPECT_EQ(m_window->font_increment(), 2);
}

TEST_F(HelpWindowTest, ContextMenuOpensOnRightReleaseAndFromTheKeyboard) {
    QMenu* menu = m_window->context_menu();
    // Hidden first so the wait below can only succeed through the release that follows.
    menu->hide();
    // Only the release of the right button is sent. The menu opens at the release point, within 3
    // pixels measured as Manhattan length.
    QTest::mouseRelease(m_window->page()->viewport(), Qt::RightButton, {}, QPoint(20, 20));
    ASSERT_TRUE(dovrel::test::wait_until([&] { return menu->isVisible(); }, 2000));
    EXPECT_LT((menu->pos() - m_window->page()->viewport()->mapToGlobal(QPoint(20, 20))).manhattanLength(), 3);
    menu->hide();
    // Shift+F10 has no pointer position, so the menu opens at the centre of the viewport instead.
    QTest::keyClick(m_window->page(), Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(dovrel::test::wait_until([&] { return menu->isVisible(); }, 2000));
    const QPoint centre = m_window->page()->viewport()->mapToGlobal(m_window->page()->viewport()->rect().center());
    EXPECT_LT((menu->pos() - centre).manhattanLength(), 3);
    menu->hide();
}

// variable is the browser variable's text, and set tells an unset variable apart from one set to
// the empty text. expected holds the first command lines, each a program followed by its
// arguments.
struct BrowserCase {
    const char* name;
    const char* variable;
    bool set;
    std::vector<QStringList> expected;
};

class BrowserTable : public testing::TestWithParam<BrowserCase> {};

TEST_P(BrowserTable, CommandLines) {
    const auto commands = browser_commands(QStringLiteral("http://x.example/?a=1;b"), QString::fromUtf8(GetParam().variable), GetParam().set);
    // Only the first expected.size() command lines are compared; any that follow are not checked.
    ASSERT_GE(commands.size(), GetParam().expected.size());
    for (size_t i = 0; i < GetParam().expected.size(); ++i) EXPECT_EQ(commands[i], GetParam().expected[i]) << i;
}

// The url keeps "?", "=" and ";" inside one argument in every case. In the variable, ':' separates
// entries kept in order, and an entry without %s gets the url as its last argument (w3m). %s is
// replaced by the url, %% gives one '%', and the braces in "{<%s>}" yield the single argument
// "<url>".
INSTANTIATE_TEST_SUITE_P(
    Browsers, BrowserTable,
    testing::Values(
        BrowserCase{"built_in_list_starts_with_xdg_open", "", false,
                    {{QStringLiteral("xdg-open"), QStringLiteral("http://x.example/?a=1;b")}}},
        BrowserCase{"variable_entries_in_order", "w3m:firefox %s", true,
                    {{QStringLiteral("w3m"), QStringLiteral("http://x.example/?a=1;b")},
                     {QStringLiteral("firefox"), QStringLiteral("http://x.example/?a=1;b")}}},
        BrowserCase{"percent_escapes", "echo 100%% {<%s>}", true,
                    {{QStringLiteral("echo"), QStringLiteral("100%"), QStringLiteral("<http://x.example/?a=1;b>")}}}),
    [](const testing::TestParamInfo<BrowserCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace dovrel::help
