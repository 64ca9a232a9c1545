// The help topics' examples against the program, so that a topic cannot drift from it:
//  - "**<title>** page" names a page of the port's settings;
//  - "**<label>** button", "check box", "list", "field" or "switch" names a label of the settings
//    pages, the service panel or the editor, as their sources spell it ("&" marks and line breaks
//    aside, without a final ":");
//  - the topic on conditions names every comparison the condition section offers, in bold;
//  - an example command line "dovrel -MODE=SEND ..." and a list item "* -<option> ..." use the send
//    utility's options, with values its usage text lists.
// Log topics and log patterns are held against a real service's log by help_log_patterns_e2e_test.

#include "help/content/help_directory.h"
#include "help/content/topic.h"
#include "rules/action_types.h"
#include "runtime/tcl_values.h"
#include "service/hosts/send_utility.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <map>

namespace dovrel::help {
namespace {

QString source_path(const char* relative) { return QString::fromStdString(test::source_dir()) + u'/' + QLatin1String(relative); }

// Every topic of the source tree: name -> body.
const std::map<QString, QString>& topic_bodies() {
    static const std::map<QString, QString> bodies = [] {
        std::map<QString, QString> out;
        const FolderHelpDirectory directory(source_path("vfs/dovrel/doc"));
        for (const QString& file : directory.topic_files()) {
            auto topic = read_topic(directory, file.chopped(4));
            if (topic) out.emplace(file.chopped(4), topic->body);
        }
        return out;
    }();
    return bodies;
}

// A label as the user sees it: "&" marks dropped ("&&" shows one), line breaks as blanks, no final ":".
QString shown_label(QString literal) {
    literal.replace(QStringLiteral("\\n"), QStringLiteral(" "));
    literal.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    QString shown;
    for (qsizetype i = 0; i < literal.size(); ++i) {
        if (literal[i] != u'&') shown += literal[i];
        else if (i + 1 < literal.size() && literal[i + 1] == u'&') shown += literal[++i];
    }
    shown = shown.simplified();
    if (shown.endsWith(u':')) shown.chop(1);
    return shown;
}

struct WindowTexts {
    QSet<QString> labels;
    QSet<QString> page_titles;
};

// The string literals of the desktop windows' sources (tests left out) and the settings pages' titles.
const WindowTexts& window_texts() {
    static const WindowTexts texts = [] {
        static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\\n]|\\.)*)")re"));
        static const QRegularExpression page_form(QStringLiteral(R"re(PageForm\(\{[^,]*,\s*"([^"]+)")re"));
        static const QRegularExpression title_override(QStringLiteral(R"re(title\(\) const override \{ return "([^"]+)"; \})re"));
        WindowTexts out;
        for (const char* folder : {"pages", "panel", "editor"}) {
            QDirIterator it(source_path(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (path.contains(QStringLiteral("/tests/"))) continue;
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly)) continue;
                const QString code = QString::fromUtf8(file.readAll());
                for (const auto& m : literal.globalMatch(code)) out.labels.insert(shown_label(m.captured(1)));
                for (const auto& m : page_form.globalMatch(code)) out.page_titles.insert(m.captured(1));
                for (const auto& m : title_override.globalMatch(code)) out.page_titles.insert(m.captured(1));
            }
        }
        return out;
    }();
    return texts;
}

TEST(TopicExamples, PagesAndLabelsAreThoseOfTheWindows) {
    static const QRegularExpression named(QStringLiteral(R"re(\*\*([^*]+)\*\* (page|button|check box|list|field|switch)\b)re"));
    ASSERT_FALSE(window_texts().page_titles.isEmpty());
    int named_count = 0;
    for (const auto& [topic, body] : topic_bodies()) {
        for (const auto& m : named.globalMatch(body)) {
            ++named_count;
            const QString name = m.captured(1);
            if (m.captured(2) == u"page") {
                EXPECT_TRUE(window_texts().page_titles.contains(name))
                    << topic.toStdString() << " names a page \"" << name.toStdString() << "\" that the settings do not have";
            } else {
                EXPECT_TRUE(window_texts().labels.contains(name))
                    << topic.toStdString() << " names a " << m.captured(2).toStdString() << " \"" << name.toStdString()
                    << "\" that no window shows";
            }
        }
    }
    EXPECT_GT(named_count, 0) << "the topics name no page or label: the convention above changed";
}

// Guards the topic on conditions: it listed four of the comparisons the condition section offers,
// leaving "is contained" and the four signs unexplained.
TEST(TopicExamples, ConditionTopicNamesEveryComparisonOffered) {
    const QString& body = topic_bodies().at(QStringLiteral("condition"));
    for (std::string_view op : rules::match_operators()) {
        const QString shown = QString::fromUtf8(op.data(), qsizetype(op.size())).trimmed();
        EXPECT_TRUE(body.contains(QStringLiteral("**") + shown + QStringLiteral("**"))) << "no **" << shown.toStdString() << "**";
    }
}

// The send utility's options as its usage text lists them: option -> the values shown ("COMn" for a port).
std::map<QString, QStringList> send_options() {
    std::map<QString, QStringList> options;
    static const QRegularExpression row(QStringLiteral(R"re(^    (-[a-z]+)\s+(\S+))re"), QRegularExpression::MultilineOption);
    for (const auto& m : row.globalMatch(QString::fromStdString(service::send_usage_text()))) {
        options[m.captured(1)] = m.captured(2).split(u'/');
    }
    return options;
}

bool value_fits(const QStringList& shown, const QString& value) {
    if (shown == QStringList{QStringLiteral("COMn")}) {
        return QRegularExpression(QStringLiteral("^COM[0-9]+:?$")).match(value).hasMatch();
    }
    return shown.contains(value);
}

TEST(TopicExamples, SendCommandLinesUseTheUtilitysOptions) {
    const auto options = send_options();
    ASSERT_TRUE(options.count(QStringLiteral("-service")) && options.count(QStringLiteral("-via"))) << service::send_usage_text();
    static const QRegularExpression option_item(QStringLiteral(R"re(^\s*\* (-[a-z]+)\b)re"));
    int commands = 0;
    for (const auto& [topic, body] : topic_bodies()) {
        for (const QString& line : body.split(u'\n')) {
            if (const auto item = option_item.match(line); item.hasMatch()) {
                EXPECT_TRUE(options.count(item.captured(1))) << topic.toStdString() << ": " << line.toStdString();
            }
            if (!line.trimmed().startsWith(QStringLiteral("dovrel -MODE=SEND"))) continue;
            ++commands;
            auto words = tcl::split_list(line.trimmed().toStdString());
            ASSERT_TRUE(words && words->size() >= 4) << topic.toStdString() << ": " << line.toStdString();
            // After the mode: option-value pairs, then the recipient and the text.
            ASSERT_EQ(words->size() % 2, 0u) << topic.toStdString() << ": options come in pairs: " << line.toStdString();
            for (size_t i = 2; i + 2 < words->size(); i += 2) {
                const QString option = QString::fromStdString((*words)[i]);
                const QString value = QString::fromStdString((*words)[i + 1]);
                ASSERT_TRUE(options.count(option)) << topic.toStdString() << " uses an unknown option " << option.toStdString();
                EXPECT_TRUE(value_fits(options.at(option), value))
                    << topic.toStdString() << ": " << option.toStdString() << " " << value.toStdString();
            }
        }
    }
    EXPECT_GT(commands, 0);
}

// Guards the topic on sending: its example without -service reaches only the system service, so
// the topic must show how to reach a desktop service as well.
TEST(TopicExamples, SendingTopicShowsTheDesktopService) {
    const QString& body = topic_bodies().at(QStringLiteral("pcsend"));
    EXPECT_TRUE(body.contains(QStringLiteral("dovrel -MODE=SEND -service desktop"))) << body.toStdString();
}

} // namespace
} // namespace dovrel::help
