// The help topics as packed into the executable's archive: names and titles, the contents tree and
// its bullets, links between topics, pictures, the index, and the topics the windows open by name.

#include "help/content/help_directory.h"
#include "help/content/help_index.h"
#include "help/content/help_url.h"
#include "help/content/topic.h"
#include "help/markup/markup_renderer.h"
#include "help/markup/text_tags.h"
#include "help/tests/document_dump.h"
#include "help/topic_names.h"
#include "runtime/archive.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>

#include <map>
#include <memory>
#include <set>

namespace dovrel::help {
namespace {

// The archive is opened on the first call and kept in a function-local static, so every test
// shares one directory. When it cannot be opened the lambda throws, and that first test fails.
const HelpDirectory& topics_directory() {
    static const std::unique_ptr<HelpDirectory> directory = [] {
        auto kit = archive::Archive::open(dovrel::test::binary_dir() + "/dovrel.archive");
        if (!kit) throw std::runtime_error("no archive: " + kit.error());
        return std::make_unique<ArchiveHelpDirectory>(*kit);
    }();
    return *directory;
}

// Renders a topic with the real renderer and records what it links to and which pictures it needs.
class RecordingHost : public MarkupHost {
public:
    // Each name asked for is recorded before it is read, so a picture that is missing or fails to
    // decode still appears in pictures for the link test to report; such a picture renders as
    // nullopt.
    std::optional<QImage> image(const QString& file_name) override {
        pictures.insert(file_name);
        auto bytes = topics_directory().read(file_name);
        if (!bytes) return std::nullopt;
        QImage picture;
        if (!picture.loadFromData(*bytes)) return std::nullopt;
        return picture;
    }
    // Lets included topics resolve against the same archive the outer topic came from.
    std::optional<QString> topic_body(const QString& name) override {
        auto topic = read_topic(topics_directory(), name);
        if (!topic) return std::nullopt;
        return topic->body;
    }
    // Script pages give no body, so the topics are checked without any generated page.
    std::optional<PageBody> script_body(const QStringList&) override { return std::nullopt; }
    std::set<QString> pictures;
};

// The document is held by unique_ptr because QTextDocument is a QObject and cannot be copied;
// Rendered can then be returned by value.
struct Rendered {
    std::unique_ptr<QTextDocument> document = std::make_unique<QTextDocument>();
    QStringList urls;
    std::set<QString> pictures;
};

Rendered render_topic(const QString& name) {
    Rendered out;
    auto topic = read_topic(topics_directory(), name);
    EXPECT_TRUE(topic.ok()) << topic.error();
    // When the topic cannot be read, the failure is already recorded and an empty result comes
    // back, so callers loop over nothing.
    if (!topic) return out;
    RecordingHost host;
    // Fixed fonts, Sans 9 pt with increment 1, so the checks do not depend on the machine's
    // default font.
    const HelpFonts fonts = make_fonts(QFont(QStringLiteral("Sans"), 9), 1);
    MarkupRenderer renderer(host, fonts);
    QTextCursor cursor(out.document.get());
    renderer.render(cursor, topic->body);
    // Every fragment of every block is visited. A url is added only when it differs from the last
    // one added, so a link split into several fragments counts once, while a later link to the
    // same place is listed again: fragments a, a, b, a give a, b, a.
    for (QTextBlock block = out.document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString url = it.fragment().charFormat().property(kUrlProperty).toString();
            if (!url.isEmpty() && (out.urls.isEmpty() || out.urls.last() != url)) out.urls.append(url);
        }
    }
    out.pictures = host.pictures;
    return out;
}

// The topic name is the file name without its four-character ".wtx" suffix, in the order
// topic_files() gives.
QStringList topic_names() {
    QStringList names;
    for (const QString& file : topics_directory().topic_files()) names.append(file.chopped(4));
    return names;
}

// A topic exists when its file can be read from the archive.
bool topic_exists(const QString& name) { return topics_directory().read(name + QStringLiteral(".wtx")).ok(); }

struct TitleCase {
    const char* name;
    const char* title;
};

// Every topic of the help with its title line.
const std::vector<TitleCase> kTopics{
    {"about", "What is Dovrel?"},
    {"actionexec", "Action: Run Program"},
    {"actionexpr", "Action: Assign Expression"},
    {"actiongoto", "Action: Goto / Mark"},
    {"actionhttp", "Action: HTTP Query"},
    {"actionmail", "Action: Send Mail"},
    {"actionrcpt", "Action: Send Message"},
    {"actions", "Action types"},
    {"actionsleep", "Action: Sleep"},
    {"actionsql", "Action: Execute SQL"},
    {"actionstore", "Action: Store Message"},
    {"actiontweak", "Action: Tweak Variable"},
    {"changelog", "User-Visible Changes"},
    {"clickatell", "Sending Messages via the Internet"},
    {"condition", "Conditional processing"},
    {"contents", "Dovrel"},
    {"dbsettings", "Additional Database-related Features"},
    {"doesitwork", "Does it work with my phone?"},
    {"falcoma2d1", "Modem: Falcom A2D1"},
    {"filelocs", "File Locations"},
    {"heavyload", "Heavy-loaded Services"},
    {"incomingcalls", "Processing Incoming Calls"},
    {"locking", "Service Locking"},
    {"logsuppression", "Suppressing Unusable Logs"},
    {"nokia", "Phones: NOKIA"},
    {"pcsend", "Sending Spooled Messages"},
    {"pop3gate", "Receiving SMS with POP3"},
    {"popgate", "Receiving SMS by e-mail"},
    {"roadmap", "Road Map"},
    {"running", "Running the Service"},
    {"smtpgate", "E-mail to SMS"},
    {"testing", "Testing your Actions"},
    {"troubleshooting", "Troubleshooting"},
    {"varsubst", "Variables and substitution."},
    {"whatmsg", "Which Messages are Processed?"},
};

// Each listed topic must exist, carry its title, and hold only printable ASCII and line feeds, so
// a carriage return or a tab fails.
TEST(HelpTopics, EveryTopicWithItsTitleAndNoOther) {
    QStringList expected;
    for (const TitleCase& topic : kTopics) {
        expected.append(QString::fromLatin1(topic.name));
        auto file = topics_directory().read(QString::fromLatin1(topic.name) + QStringLiteral(".wtx"));
        ASSERT_TRUE(file.ok()) << topic.name;
        EXPECT_EQ(title_line(*file).toStdString(), topic.title) << topic.name;
        // Plain ASCII text with line feeds only.
        for (const char c : *file) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << topic.name << " holds byte " << int(c);
    }
    // A whole-list comparison: an extra topic, a missing one or a different order all fail, so
    // kTopics must keep the order topic_files() yields.
    EXPECT_EQ(topic_names(), expected);
}

// Every link that is not external must be a topic-file url naming an existing topic, and every
// picture a topic shows except the default bullet must read and decode.
TEST(HelpTopics, EveryLinkLeadsToATopicAndEveryPictureExists) {
    for (const QString& name : topic_names()) {
        const Rendered rendered = render_topic(name);
        for (const QString& url : rendered.urls) {
            const HelpUrl target = parse_help_url(url);
            if (target.kind == UrlKind::external) continue;
            ASSERT_EQ(target.kind, UrlKind::topic_file) << name.toStdString() << " links to " << url.toStdString();
            EXPECT_TRUE(topic_exists(target.rest)) << name.toStdString() << " links to " << url.toStdString();
        }
        for (const QString& picture : rendered.pictures) {
            if (picture == QLatin1String(kDefaultBullet)) continue;
            QImage image;
            auto bytes = topics_directory().read(picture);
            EXPECT_TRUE(bytes && image.loadFromData(*bytes)) << name.toStdString() << " shows " << picture.toStdString();
        }
    }
}

// Topics reached only through the index: the contents tree and the other topics do not link them.
const QSet<QString> kIndexOnly{QStringLiteral("pop3gate")};

// A breadth-first walk from the contents over topic-file links only; reached holds each topic
// once, so links in a cycle do not loop forever.
TEST(HelpTopics, EveryTopicIsReachableFromTheContents) {
    QSet<QString> reached{QStringLiteral("contents")};
    QStringList queue{QStringLiteral("contents")};
    while (!queue.isEmpty()) {
        for (const QString& url : render_topic(queue.takeFirst()).urls) {
            const HelpUrl target = parse_help_url(url);
            if (target.kind == UrlKind::topic_file && !reached.contains(target.rest)) {
                reached.insert(target.rest);
                queue.append(target.rest);
            }
        }
    }
    for (const QString& name : topic_names()) {
        // Comparing the two booleans means a topic must be reached exactly when it is not
        // index-only: an unreached topic fails, and so would a link from the contents tree to
        // pop3gate.
        EXPECT_NE(reached.contains(name), kIndexOnly.contains(name)) << name.toStdString();
    }
}

// The index body is described as text, and each topic name must occur exactly once as a link
// opener.
TEST(HelpTopics, IndexListsEveryTopicOnce) {
    const QString body = test::describe_body(generate_index(topics_directory()).body);
    for (const QString& name : topic_names()) {
        // "((" then the name and a space, so "((actionsql " is not counted for "actions". The name
        // goes unescaped; the names in kTopics are lower-case letters and digits only.
        const QRegularExpression entry(QStringLiteral("\\(\\(") + name + QStringLiteral(" "));
        EXPECT_EQ(body.count(entry), 1) << name.toStdString();
    }
}

// Every topic the windows open by name, or for an action type, must be in the archive. "mark" maps
// to the goto topic and an unknown type to the contents. The sys/ topic lies outside topic_files()
// and is read directly.
TEST(HelpTopics, TopicsTheWindowsOpenExist) {
    for (std::string_view name : topics::window_topics) {
        EXPECT_TRUE(topic_exists(QString::fromLatin1(name.data(), qsizetype(name.size())))) << name;
    }
    for (const topics::ActionTopic& action : topics::action_topics) {
        EXPECT_TRUE(topic_exists(QString::fromLatin1(action.topic.data(), qsizetype(action.topic.size())))) << action.type;
    }
    EXPECT_EQ(topics::for_action_type("mark"), "actiongoto");
    EXPECT_EQ(topics::for_action_type("unknown"), "contents");
    EXPECT_TRUE(topics_directory().read(QStringLiteral("sys/unixbrowser.wtx")).ok());
}

// Each entry's bullet picture is taken from the dump line holding its text.
TEST(HelpTopics, ContentsShowsBooksAndPages) {
    const Rendered rendered = render_topic(QStringLiteral("contents"));
    const QStringList lines = test::dump_document(*rendered.document).split(QLatin1Char('\n'));
    // Returns the text between the first '[' and the ']' after it on the first matching line, or
    // "(no line)" when no line holds the text.
    auto bullet_of = [&](const char* text) -> QString {
        for (const QString& line : lines) {
            if (line.contains(QLatin1String(text))) return line.section(QLatin1Char('['), 1, 1).section(QLatin1Char(']'), 0, 0);
        }
        return QStringLiteral("(no line)");
    };
    EXPECT_EQ(bullet_of("What is Dovrel"), QStringLiteral("bc.gif"));
    EXPECT_EQ(bullet_of("Road Map"), QStringLiteral("bc.gif"));
    EXPECT_EQ(bullet_of("How To..."), QStringLiteral("bo.gif"));
    EXPECT_EQ(bullet_of("Action Types"), QStringLiteral("bo.gif"));
    EXPECT_EQ(bullet_of("Set up e-mail to SMS gateway"), QStringLiteral("p.gif"));
    EXPECT_EQ(bullet_of("GoTo"), QStringLiteral("p.gif"));
}

// Guards the contents entry of the change log: its title holds parentheses, and a "))" link ended at
// the first of them, leaving a stray ")" after a cut link.
TEST(HelpTopics, ContentsEntriesAreWholeLinks) {
    const Rendered rendered = render_topic(QStringLiteral("contents"));
    const QStringList lines = test::dump_document(*rendered.document).split(QLatin1Char('\n'));
    // The whole title, both parentheses included, must form one link fragment to changelog.
    EXPECT_TRUE(lines.contains(QStringLiteral("@20,0 [bc.gif]|\t|Change log (version history){link,link#}->changelog")))
        << lines.join(QLatin1Char('\n')).toStdString();
}

// to lists urls that must be among the links of from; the topic may link to others as well.
struct LinkCase {
    const char* from;
    std::vector<const char*> to;
};

class TopicLinks : public testing::TestWithParam<LinkCase> {};

TEST_P(TopicLinks, LinksToEach) {
    const QStringList urls = render_topic(QString::fromLatin1(GetParam().from)).urls;
    for (const char* target : GetParam().to) {
        EXPECT_TRUE(urls.contains(QString::fromLatin1(target))) << GetParam().from << " lacks a link to " << target;
    }
}

// The links between topics besides the contents tree ("web" rows: a link to a web page).
INSTANTIATE_TEST_SUITE_P(
    Links, TopicLinks,
    testing::Values(
        LinkCase{"about", {"actions"}}, LinkCase{"actiongoto", {"actionexpr", "condition", "varsubst"}},
        LinkCase{"actionmail", {"actionsql", "varsubst"}}, LinkCase{"actionrcpt", {"varsubst"}},
        LinkCase{"actionstore", {"varsubst"}},
        LinkCase{"actions", {"actionexec", "actionmail", "actionrcpt", "actionsql", "actionstore", "actiontweak", "condition", "varsubst"}},
        LinkCase{"actionsql", {"pcsend", "varsubst"}},
        LinkCase{"changelog", {"actionexec", "actionexpr", "actiongoto", "actionhttp", "actionsleep", "actionsql", "clickatell",
                               "dbsettings", "heavyload", "incomingcalls", "locking", "logsuppression", "pcsend", "popgate",
                               "smtpgate", "varsubst"}},
        LinkCase{"condition", {"actiontweak", "varsubst", "http://www.tcl.tk/man/tcl8.6/TclCmd/expr.htm"}},
        LinkCase{"dbsettings", {"pcsend"}}, LinkCase{"filelocs", {"pcsend"}},
        LinkCase{"doesitwork", {"falcoma2d1", "nokia", "troubleshooting"}}, LinkCase{"pcsend", {"actionsql"}},
        LinkCase{"troubleshooting", {"doesitwork"}}, LinkCase{"varsubst", {"actionexec", "actionmail", "actions", "actionsql"}},
        LinkCase{"clickatell", {"http://www.clickatell.com/"}}),
    [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.from); });

// Three topics must show their screenshots, and each picture must have its fixed size: the bullets
// are 16x16 and the screenshots match the sizes the X display picture test scales its GIFs to, so
// regenerated GIFs keep them.
TEST(HelpTopics, TopicsShowTheirPictures) {
    EXPECT_TRUE(render_topic(QStringLiteral("condition")).pictures.count(QStringLiteral("cond.gif")));
    EXPECT_TRUE(render_topic(QStringLiteral("running")).pictures.count(QStringLiteral("smpane.gif")));
    EXPECT_TRUE(render_topic(QStringLiteral("varsubst")).pictures.count(QStringLiteral("subst.gif")));
    const std::map<const char*, QSize> sizes{{"bc.gif", {16, 16}}, {"bo.gif", {16, 16}}, {"p.gif", {16, 16}},
                                             {"cond.gif", {474, 73}}, {"smpane.gif", {484, 81}}, {"subst.gif", {492, 227}}};
    for (const auto& [file, size] : sizes) {
        QImage image;
        auto bytes = topics_directory().read(QString::fromLatin1(file));
        ASSERT_TRUE(bytes && image.loadFromData(*bytes)) << file;
        EXPECT_EQ(image.size(), size) << file;
    }
}

} // namespace
} // namespace dovrel::help
