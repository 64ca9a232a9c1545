// The log topics and suppression patterns that the help topics give, held against the log of a real
// service: a machine-wide service on the modem simulator receives a message, stores it and answers.
// Every "<TOPIC>" a topic names is one the service wrote, and every pattern line (a line that begins
// with "<" or "*<") matches at least one line it wrote, matched the way the service matches its
// suppression patterns: against the line without its time stamp.

#include "gsm/tests/comm_pdus.h"
#include "help/content/help_directory.h"
#include "help/content/topic.h"
#include "runtime/tcl_values.h"
#include "service/tests/system/system_fixture.h"
#include "testsupport/scratch_env.h"

#include <QRegularExpression>
#include <QSet>

namespace dovrel::test {
namespace {

class HelpLogPatterns : public SystemE2E {};

TEST_F(HelpLogPatterns, TopicsAndPatternsMatchWhatTheServiceWrites) {
    deliver(gsm::test::deliver_pdu(kSender, "hello help", false));
    account_for({{"+" + kSender, "hello help"}}, {{"+" + kSender, "Got: hello help"}});

    // "2026/01/31 14:05:00 <TOPIC> text" -> "<TOPIC> text"
    static const QRegularExpression stamp(QStringLiteral(R"re(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )re"));
    static const QRegularExpression topic_word(QStringLiteral(R"re(<[A-Z][A-Z0-9-]*>)re"));
    QStringList written;
    QSet<QString> topics_written;
    for (const QString& line : QString::fromStdString(log()).split(QStringLiteral("\r\n"))) {
        if (!stamp.match(line).hasMatch()) continue;
        written.append(line.mid(20));
        topics_written.insert(line.mid(20).section(u' ', 0, 0));
    }
    ASSERT_FALSE(written.isEmpty()) << log();

    const help::FolderHelpDirectory directory(QString::fromStdString(source_dir()) + QStringLiteral("/vfs/dovrel/doc"));
    int patterns = 0;
    for (const QString& file : directory.topic_files()) {
        auto topic = help::read_topic(directory, file.chopped(4));
        ASSERT_TRUE(topic.ok()) << topic.error();
        for (const auto& m : topic_word.globalMatch(topic->body)) {
            EXPECT_TRUE(topics_written.contains(m.captured(0)))
                << file.toStdString() << " names the log topic " << m.captured(0).toStdString() << ", which the service never wrote";
        }
        for (const QString& line : topic->body.split(u'\n')) {
            const QString pattern = line.trimmed();
            if (!pattern.startsWith(u'<') && !pattern.startsWith(QStringLiteral("*<"))) continue;
            ++patterns;
            const bool matches = std::any_of(written.begin(), written.end(), [&](const QString& entry) {
                return tcl::glob_match(pattern.toStdString(), entry.toStdString());
            });
            EXPECT_TRUE(matches) << file.toStdString() << ": the pattern \"" << pattern.toStdString() << "\" matches no line of\n"
                                 << written.join(u'\n').toStdString();
        }
    }
    EXPECT_GT(patterns, 0);
}

} // namespace
} // namespace dovrel::test
