// The viewer's IPC server "BrannickHelp.dovrel" asked from a second process: a topic shown and the
// window brought up, requests outside the command table or naming anything but a topic refused;
// and the whole program in -MODE=HELP.

#include "help/content/help_directory.h"
#include "help/tests/topic_folder.h"
#include "help/viewer/help_ipc_server.h"
#include "help/viewer/help_page_view.h"
#include "help/viewer/help_window.h"
#include "platform/ipc_client.h"
#include "testsupport/scratch_env.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

namespace dovrel::help {
namespace {

struct SenderRun {
    int exit_code = -1;
    QString output;
};

// Runs the sender and keeps this process's event loop going while it waits for the answer.
SenderRun run_sender(const QStringList& arguments) {
    // The sender is started by its path in the build tree, so the test needs the help_ipc_sender
    // program built beside it.
    QProcess sender;
    sender.start(QString::fromStdString(dovrel::test::binary_dir() + "/help/help_ipc_sender"), arguments);
    // A sender that does not start within 5 seconds gives the default SenderRun, whose exit code
    // of -1 fails every check on 0 or 1.
    if (!sender.waitForStarted(5000)) return {};
    // A blocking waitForFinished would stall the server, which answers from this same process, and
    // the sender would wait out its own 5000 ms timeout instead of getting the answer.
    const bool ended = dovrel::test::wait_until([&] { return sender.state() == QProcess::NotRunning; }, 15000);
    // After 15 seconds the sender is killed and reaped before the QProcess goes out of scope, and
    // the run counts as failed with exit code -1.
    if (!ended) {
        sender.kill();
        sender.waitForFinished(2000);
        return {};
    }
    // Trimmed to drop the newline the sender prints, so the tests compare the bare answer or
    // error.
    return SenderRun{sender.exitCode(), QString::fromUtf8(sender.readAllStandardOutput()).trimmed()};
}

class HelpIpcTest : public testing::Test {
protected:
    // The topic folder is built once and shared by every test of the suite through s_directory.
    // The first line of each file is the topic's title. "big" holds the title line plus
    // kMaxHelpFile bytes of 'x', so it is kMaxHelpFile + 4 bytes long and over the limit.
    // "sub/inner" exists but lies in a subfolder. "tself" includes itself.
    static void SetUpTestSuite() {
        s_directory = new FolderHelpDirectory(test::make_topic_folder(
            "ipc", {{QStringLiteral("contents.wtx"), "Dovrel\nThe contents"},
                    {QStringLiteral("actionsql.wtx"), "Action: Execute SQL\nSQL text"},
                    {QStringLiteral("secret.wtx"), "Secret\nnot for requests"},
                    {QStringLiteral("sub/inner.wtx"), "Inner\ninner text"},
                    {QStringLiteral("tself.wtx"), "Self\nline of tself\n{{include tself}}"},
                    {QStringLiteral("big.wtx"), "Big\n" + QByteArray(kMaxHelpFile, 'x')}}));
    }
    // The window opens the contents before the server listens, so every request meets current url
    // "file:contents" with a history of one entry, the state the refused cases check is left
    // unchanged.
    void SetUp() override {
        m_window = std::make_unique<HelpWindow>(*s_directory);
        ASSERT_TRUE(m_window->goto_url(QStringLiteral("contents")).ok());
        // The server takes the window by reference; m_server is declared after m_window, so it is
        // destroyed first.
        m_server = std::make_unique<HelpIpcServer>(*m_window);
        ASSERT_TRUE(m_server->listen().ok());
    }
    static inline FolderHelpDirectory* s_directory = nullptr;
    std::unique_ptr<HelpWindow> m_window;
    std::unique_ptr<HelpIpcServer> m_server;
};

TEST_F(HelpIpcTest, TopicFromASecondProcessIsShownAndTheWindowComesUp) {
    // Minimised first, so the last check shows that the request itself raised the window rather
    // than finding it already up.
    m_window->showMinimized();
    // The name is sent in mixed case; the expected url shows it is matched as the lower-case file
    // name.
    const SenderRun run = run_sender({QStringLiteral("topic"), QStringLiteral("ActionSQL")});
    EXPECT_EQ(run.exit_code, 0) << run.output.toStdString();
    EXPECT_EQ(m_window->current_url(), QStringLiteral("file:actionsql"));
    EXPECT_EQ(m_window->title_text(), QStringLiteral("Action: Execute SQL"));
    // Polled for up to 5 seconds, since the window's state may change only after the sender has
    // already ended.
    ASSERT_TRUE(dovrel::test::wait_until([&] { return m_window->isVisible() && !m_window->isMinimized(); }, 5000));
}

// command_line goes to the server as it stands through the sender's "raw" mode; error_part is a
// substring the printed error must contain.
struct RefusedCase {
    const char* name;
    const char* command_line;
    const char* error_part;
};

// Derives from the fixture, so each case gets its own window and server.
class RefusedRequests : public HelpIpcTest, public testing::WithParamInterface<RefusedCase> {};

// Requests that must change nothing: other urls than topic names, unknown commands, bad arguments.
TEST_P(RefusedRequests, AreAnsweredWithAnErrorAndChangeNothing) {
    const SenderRun run = run_sender({QStringLiteral("raw"), QString::fromUtf8(GetParam().command_line)});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.output.contains(QString::fromUtf8(GetParam().error_part))) << run.output.toStdString();
    // An unchanged url and a single history entry show the refused request left the window exactly
    // as SetUp put it.
    EXPECT_EQ(m_window->current_url(), QStringLiteral("file:contents"));
    EXPECT_EQ(m_window->history().urls().size(), 1);
}

// The refused urls cover paths leaving the folder, a topic that exists but lies in a subfolder,
// script pages, code commands and web links; then a missing topic, one over kMaxHelpFile, an
// unknown command and "show" given an argument.
INSTANTIATE_TEST_SUITE_P(
    Requests, RefusedRequests,
    testing::Values(RefusedCase{"parent_path", "goto file:../x", "refused url"},
                    RefusedCase{"absolute_path", "goto file:/etc/passwd", "refused url"},
                    RefusedCase{"sub_folder", "goto file:sub/inner", "refused url"},
                    RefusedCase{"script_page", "goto script:genindex", "refused url"},
                    RefusedCase{"code_command", "goto {code:search}", "refused url"},
                    RefusedCase{"web_link", "goto http://example.org/", "refused url"},
                    RefusedCase{"missing_topic", "goto nothere", "no such help file"},
                    RefusedCase{"topic_over_the_size_limit", "goto big", "help file \"big.wtx\" is too large"},
                    RefusedCase{"unknown_command", "eval {exit 0}", "invalid command name"},
                    RefusedCase{"show_with_arguments", "show now", "wrong # args"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Guards the viewer against a topic that includes itself: "goto tself" crashed it in the renderer.
TEST_F(HelpIpcTest, TopicThatIncludesItselfIsShown) {
    const SenderRun run = run_sender({QStringLiteral("raw"), QStringLiteral("goto tself")});
    EXPECT_EQ(run.exit_code, 0) << run.output.toStdString();
    EXPECT_EQ(m_window->current_url(), QStringLiteral("file:tself"));
    // The page begins with its own first line twice: the self-include renders the topic's text
    // again before the renderer stops following it.
    EXPECT_TRUE(m_window->page()->toPlainText().startsWith(QStringLiteral("line of tself\nline of tself")));
}

TEST_F(HelpIpcTest, GotoWithoutHistoryAndUpdate) {
    // The extra argument 0 shows the page without recording it: the url changes while the history
    // keeps its single entry.
    EXPECT_EQ(run_sender({QStringLiteral("raw"), QStringLiteral("goto file:secret 0")}).exit_code, 0);
    EXPECT_EQ(m_window->current_url(), QStringLiteral("file:secret"));
    EXPECT_EQ(m_window->history().urls().size(), 1);
    // "update" without arguments is accepted as well.
    EXPECT_EQ(run_sender({QStringLiteral("raw"), QStringLiteral("update")}).exit_code, 0);
}

// The whole program: the viewer's run mode starts on a topic and serves requests.
TEST(HelpViewerProgram, StartsAndServesRequests) {
    QProcess viewer;
    // Forwarded channels put the viewer's own output into the test log.
    viewer.setProcessChannelMode(QProcess::ForwardedChannels);
    viewer.start(QString::fromStdString(dovrel::test::dovrel_executable()), {QStringLiteral("-MODE=HELP"), QStringLiteral("About")});
    ASSERT_TRUE(viewer.waitForStarted(5000));
    // The server name appears only once the viewer has started up, so its existence is polled for
    // up to 15 seconds.
    const bool serving = dovrel::test::wait_until([] { return platform::ipc_server_exists("BrannickHelp.dovrel"); }, 15000);
    EXPECT_TRUE(serving);
    // Requests go out only when the server was found; otherwise each would just fail again after
    // the first failure.
    if (serving) {
        EXPECT_TRUE(platform::ipc_send("BrannickHelp.dovrel", "goto actionsql").ok());
        const auto missing = platform::ipc_send("BrannickHelp.dovrel", "goto nothere");
        EXPECT_FALSE(missing.ok());
        EXPECT_FALSE(platform::ipc_send("BrannickHelp.dovrel", "goto file:../../etc/passwd").ok());
    }
    // The viewer keeps running until closed, so the test ends it.
    viewer.kill();
    viewer.waitForFinished(5000);
}

// An unknown start topic makes the program end by itself with exit code 1 and the error on its
// standard error, without serving requests.
TEST(HelpViewerProgram, UnknownStartTopicIsAStartupFailure) {
    QProcess viewer;
    viewer.start(QString::fromStdString(dovrel::test::dovrel_executable()), {QStringLiteral("-MODE=HELP"), QStringLiteral("nothere")});
    ASSERT_TRUE(viewer.waitForFinished(15000));
    EXPECT_EQ(viewer.exitCode(), 1);
    EXPECT_TRUE(viewer.readAllStandardError().contains("no such help file"));
}

} // namespace
} // namespace dovrel::help
