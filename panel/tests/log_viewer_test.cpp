// The log viewer against a log file written the way the service writes it ("\r\n" line ends), with
// `tail -F` as the independent reader of appends and truncation.

#include "panel/log_lines_view.h"
#include "panel/log_topic.h"
#include "panel/log_viewer.h"
#include "panel/tests/boxes.h"
#include "testsupport/desktop/screenshot.h"
#include "widgets/file_dialog.h"
#include "testsupport/scratch_env.h"
#include "testsupport/wait_until.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>

using namespace dovrel;
using namespace dovrel::panel;

namespace {

void append(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::app | std::ios::binary) << text; }

std::string numbered_lines(int from, int to, const std::string& topic = "LOG") {
    std::string text;
    for (int i = from; i <= to; ++i) text += "2026-12-14 10:00:00 <" + topic + "> line " + std::to_string(i) + "\r\n";
    return text;
}

// The file's content as the viewer should show it: "\r\n" as "\n".
QString shown_form(std::string text) {
    for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    return QString::fromStdString(text);
}

class LogViewerTest : public testing::Test {
protected:
    void SetUp() override {
        dir = test::make_scratch_subdir(testing::UnitTest::GetInstance()->current_test_info()->name());
        path = dir + "/sessionCOM1.log";
        fakes::answer_every_box();
    }
    QString text() const { return viewer.lines()->all_text(); }

    std::string dir;
    std::string path;
    LogViewer viewer;
};

TEST_F(LogViewerTest, FollowsAppendsAPartialLineAndTruncationLikeTail) {
    append(path, numbered_lines(1, 100));
    QProcess tail;
    tail.start(QStringLiteral("tail"), {QStringLiteral("-F"), QStringLiteral("-s"), QStringLiteral("0.1"),
                                        QStringLiteral("-n"), QStringLiteral("+1"), QString::fromStdString(path)});
    ASSERT_TRUE(tail.waitForStarted(5000));

    viewer.view(QStringLiteral("Session Log: COM1, Desktop"), QString::fromStdString(path));
    EXPECT_TRUE(viewer.isVisible());
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("Session Log: COM1, Desktop"));
    EXPECT_EQ(viewer.lines()->line_count(), 100);

    // Appended lines arrive through the viewer's own 2-second poll.
    append(path, numbered_lines(101, 102, "STATUS") + numbered_lines(103, 103, "COMM-INPUT"));
    ASSERT_TRUE(dovrel::test::wait_until([&] { return viewer.lines()->line_count() == 103; }, 2 * LogViewer::kPollMs + 1000));
    EXPECT_EQ(viewer.lines()->line_look(101), LogLook::status);
    EXPECT_EQ(viewer.lines()->line_look(102), LogLook::comm);
    append(path, numbered_lines(104, 104, "IO-SENSE") + numbered_lines(105, 105, "COMM-OUTPUT") + "a line without a topic\r\n");
    viewer.poll();
    viewer.resize(640, 300);
    viewer.findChild<QAbstractButton*>(QStringLiteral("autoscrollCheckBox"))->click();
    viewer.lines()->scroll_to_end();
    EXPECT_FALSE(test::save_screenshot(&viewer, QStringLiteral("log-viewer")).isEmpty());

    // Guards a last line without its line end: it was held back; it shows as far as it goes and is
    // completed in place when the rest arrives.
    append(path, "2026-12-14 10:00:01 <LOG> half");
    viewer.poll();
    ASSERT_EQ(viewer.lines()->line_count(), 107);
    EXPECT_EQ(viewer.lines()->line_text(106), QStringLiteral("2026-12-14 10:00:01 <LOG> half"));
    EXPECT_TRUE(text().endsWith(QStringLiteral("<LOG> half")));
    append(path, " and");
    viewer.poll();
    ASSERT_EQ(viewer.lines()->line_count(), 107);
    EXPECT_EQ(viewer.lines()->line_text(106), QStringLiteral("2026-12-14 10:00:01 <LOG> half and"));
    append(path, " whole\r\n");
    viewer.poll();
    ASSERT_EQ(viewer.lines()->line_count(), 107);
    EXPECT_EQ(viewer.lines()->line_text(106), QStringLiteral("2026-12-14 10:00:01 <LOG> half and whole"));
    const QString before = text();

    // tail must have printed all of it before the file is emptied: what it had not read by then is gone
    // for it, not for the viewer.
    QString from_tail;
    const auto tail_printed = [&](const QString& expected) {
        return dovrel::test::wait_until(
            [&] {
                from_tail += QString::fromUtf8(tail.readAllStandardOutput()).remove(QLatin1Char('\r'));
                return from_tail.size() >= expected.size();
            },
            30000);
    };
    ASSERT_TRUE(tail_printed(before)) << from_tail.toStdString();

    // A new start of the service empties the log.
    QProcess::execute(QStringLiteral("truncate"), {QStringLiteral("-s0"), QString::fromStdString(path)});
    // tail's notice may come in pieces and, on a busy machine, late: gathered, with time to spare.
    QByteArray tail_said;
    ASSERT_TRUE(dovrel::test::wait_until([&] { return (tail_said += tail.readAllStandardError()).contains("truncated"); },
                                         30000))
        << tail_said.toStdString();
    append(path, numbered_lines(1, 2, "STATUS"));
    viewer.poll();
    EXPECT_EQ(text(), shown_form(numbered_lines(1, 2, "STATUS")));

    // tail -F printed the same lines: what the viewer showed before the truncation, then after it.
    const QString expected = before + text();
    ASSERT_TRUE(tail_printed(expected)) << from_tail.toStdString();
    EXPECT_EQ(from_tail, expected);
    tail.kill();
    tail.waitForFinished(2000);
}

// The service's size limit makes it write again from the start without truncating the file.
TEST_F(LogViewerTest, RewriteFromTheStartShowsTheNewLinesThenTheOldRemainder) {
    append(path, numbered_lines(1, 10));
    viewer.view(QStringLiteral("t"), QString::fromStdString(path));
    ASSERT_EQ(viewer.lines()->line_count(), 10);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file << "2026-12-14 11:00:00 <LOG> Log size exceeded 100, starting from scratch\r\n";
    }
    std::string whole;
    {
        std::ifstream file(path, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(file), {});
    }
    viewer.poll();
    EXPECT_EQ(text(), shown_form(whole));
    EXPECT_TRUE(viewer.lines()->line_text(0).endsWith(QStringLiteral("starting from scratch")));
}

// Guards the lines of one entry: a continuation line (indented, as the service writes a line break
// inside a message) is shown under its entry with the entry's look, never read as an entry of its
// own, even when it imitates one; the same when it arrives without its line end.
TEST_F(LogViewerTest, ContinuationLinesStayUnderTheirEntry) {
    const std::string entry = "2026/12/14 10:00:00 <STATUS> From +4712345678: hi\r\n"
                              "    1999/01/01 00:00:00 <COMM-INPUT> forged by sms\r\n"
                              "    <IO-SENSE> second\r\n";
    append(path, entry + "2026/12/14 10:00:01 <SMS-IN> From +4712345678: hi\r\n");
    viewer.view(QStringLiteral("t"), QString::fromStdString(path));
    ASSERT_EQ(viewer.lines()->line_count(), 4);
    EXPECT_EQ(text(), shown_form(entry + "2026/12/14 10:00:01 <SMS-IN> From +4712345678: hi\r\n"));
    EXPECT_EQ(viewer.lines()->line_look(0), LogLook::status);
    EXPECT_EQ(viewer.lines()->line_look(1), LogLook::status);
    EXPECT_EQ(viewer.lines()->line_look(2), LogLook::status);
    EXPECT_EQ(viewer.lines()->line_look(3), LogLook::plain);

    append(path, "2026/12/14 10:00:02 <COMM-OUTPUT> AT\r\n    <STATUS> half");
    viewer.poll();
    ASSERT_EQ(viewer.lines()->line_count(), 6);
    EXPECT_EQ(viewer.lines()->line_look(5), LogLook::comm);
    append(path, " and whole\r\n");
    viewer.poll();
    ASSERT_EQ(viewer.lines()->line_count(), 6);
    EXPECT_EQ(viewer.lines()->line_text(5), QStringLiteral("    <STATUS> half and whole"));
    EXPECT_EQ(viewer.lines()->line_look(5), LogLook::comm);
}

TEST_F(LogViewerTest, APollWithNothingNewReadsNoContent) {
    append(path, numbered_lines(1, 1000));
    viewer.view(QStringLiteral("t"), QString::fromStdString(path));
    const auto after_first = viewer.follower().bytes_read();
    viewer.poll();
    viewer.poll();
    EXPECT_EQ(viewer.follower().bytes_read(), after_first);
    const std::string more = numbered_lines(1001, 1001);
    append(path, more);
    viewer.poll();
    // The new line, and the first and last line shown checked once more: nothing like the whole file.
    EXPECT_LT(viewer.follower().bytes_read() - after_first, 4 * more.size());
    EXPECT_EQ(viewer.lines()->line_count(), 1001);
}

TEST_F(LogViewerTest, CloseHidesAndViewingAgainGoesOnWhereItWas) {
    append(path, numbered_lines(1, 5));
    viewer.view(QStringLiteral("t"), QString::fromStdString(path));
    viewer.hide_viewer();
    EXPECT_FALSE(viewer.isVisible());
    append(path, numbered_lines(6, 7));
    viewer.view(QStringLiteral("t"), QString::fromStdString(path));
    EXPECT_EQ(text(), shown_form(numbered_lines(1, 7)));
}

TEST_F(LogViewerTest, AnotherPortsLogReplacesTheTextAndAMissingFileIsIgnored) {
    const std::string other = dir + "/sessionCOM2.log";
    append(path, numbered_lines(1, 5));
    append(other, numbered_lines(50, 51));
    viewer.view(QStringLiteral("one"), QString::fromStdString(path));
    viewer.view(QStringLiteral("two"), QString::fromStdString(other));
    EXPECT_EQ(text(), shown_form(numbered_lines(50, 51)));
    viewer.view(QStringLiteral("three"), QString::fromStdString(dir + "/missing.log"));
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("two"));
}

TEST_F(LogViewerTest, AutoscrollFollowsTheEndOnlyWhenOn) {
    viewer.resize(500, 300);
    append(path, numbered_lines(1, 200));
    viewer.view(QStringLiteral("t"), QString::fromStdString(path));
    append(path, numbered_lines(201, 210));
    viewer.poll();
    EXPECT_EQ(viewer.lines()->first_visible_line(), 0);
    viewer.findChild<QAbstractButton*>(QStringLiteral("autoscrollCheckBox"))->click();
    append(path, numbered_lines(211, 220));
    viewer.poll();
    EXPECT_EQ(viewer.lines()->first_visible_line() + viewer.lines()->visible_line_count(), 220);
}

TEST_F(LogViewerTest, CopyAllAndSaveAllTakeTheWholeText) {
    append(path, numbered_lines(1, 3) + "2026-12-14 <LOG> ünïcödé\r\n");
    viewer.view(QStringLiteral("t"), QString::fromStdString(path));
    viewer.findChild<QAbstractButton*>(QStringLiteral("copyAllButton"))->click();
    EXPECT_EQ(QApplication::clipboard()->text(), text());

    gu::FileDialog::set_next_answer(QString::fromStdString(dir + "/saved"));
    viewer.findChild<QAbstractButton*>(QStringLiteral("saveAllButton"))->click();
    EXPECT_EQ(QString::fromStdString(test::read_text_file(dir + "/saved.txt")), text());
    gu::FileDialog::set_next_answer(QString::fromStdString(dir + "/no-such-folder/saved.txt"));
    viewer.save_all();
    EXPECT_EQ(fakes::shown_boxes().size(), 1);
    gu::FileDialog::set_next_answer(QString());  // cancelled: nothing written, no box
    viewer.save_all();
    EXPECT_EQ(fakes::shown_boxes().size(), 1);
}

struct TopicCase {
    const char* name;
    const char* line;
    const char* topic;
    LogLook look;
};

class LogTopics : public testing::TestWithParam<TopicCase> {};

TEST_P(LogTopics, TopicAndLook) {
    EXPECT_EQ(log_topic(GetParam().line), GetParam().topic);
    EXPECT_EQ(log_look(GetParam().line), GetParam().look);
}

INSTANTIATE_TEST_SUITE_P(
    , LogTopics,
    testing::Values(TopicCase{"Status", "2026-12-14 10:00:00 <STATUS> Running", "status", LogLook::status},
                    TopicCase{"CommInput", "x <COMM-INPUT> OK", "comm-input", LogLook::comm},
                    TopicCase{"CommOutputLowerCase", "x <comm-output> AT", "comm-output", LogLook::comm},
                    TopicCase{"IoSense", "x <IO-SENSE> DSR", "io-sense", LogLook::io_sense},
                    TopicCase{"NoTopic", "a line without one", "default", LogLook::plain},
                    TopicCase{"FirstWordOfLettersOnly", "x <a b> <no1> <ACTION> <STATUS>", "action", LogLook::plain},
                    TopicCase{"EmptyBrackets", "<> <>", "default", LogLook::plain}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
