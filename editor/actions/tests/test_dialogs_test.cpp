// The two test dialogs against an IPC server of the desktop service's name in this process: what
// they send, when they open, and the values they keep.

#include "editor/actions/test_commands.h"
#include "editor/actions/test_dialogs.h"
#include "platform/ipc_client.h"
#include "platform/ipc_server.h"
#include "runtime/tcl_values.h"
#include "widgets/message_box.h"
#include "testsupport/wait_until.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace dovrel::editor {
namespace {

// Tests the Tcl command strings the test dialogs build, then the dialogs themselves against an
// in-process IpcServer listening under the service's name for COM7, which records each
// ::pass_incoming or ::pass_outgoing request. answer_next arms a zero-delay timer before
// cm_testrun or cm_testout blocks in the modal dialog. The timer records the title, header, entry
// values and focus, then fills the entries and presses Return or Escape. Requests arrive
// asynchronously, so wait_received polls, and earlier_requests_served posts a marker that must
// come back last before the test can count what was sent. The message box stub records titles and
// texts instead of showing boxes.
struct IncomingRow {
    const char* name;
    const char* sender;
    const char* message;
};

class FakeIncomingCommand : public testing::TestWithParam<IncomingRow> {};

// The rows include blanks, braces, a backslash, brackets, quotes and an unbalanced brace, and also
// empty strings; all must survive Tcl list quoting unchanged.
INSTANTIATE_TEST_SUITE_P(Texts, FakeIncomingCommand,
                         testing::Values(IncomingRow{"plain", "+4712345678", "Hello"},
                                         IncomingRow{"blanks_and_braces", "a b", "x {y} \\ [%Sender%] \"q\" {"},
                                         IncomingRow{"empty", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(FakeIncomingCommand, CarriesTheRecordUnchanged) {
    std::string command = fake_incoming_command(GetParam().sender, GetParam().message, "2026/12/14 23:00:00");
    // The command must split into exactly two list words: the command name and a dict whose
    // entries come in the order text, peer, timestamp, smsc.
    auto words = tcl::split_list(command);
    ASSERT_TRUE(words);
    ASSERT_EQ(words->size(), 2u);
    EXPECT_EQ((*words)[0], "::pass_incoming");
    auto record = tcl::split_dict((*words)[1]);
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, (tcl::DictEntries{{"text", GetParam().message}, {"peer", GetParam().sender},
                                         {"timestamp", "2026/12/14 23:00:00"}, {"smsc", "0000000000"}}));
}

TEST(TestCommands, OutgoingRequestAndTimestamp) {
    // Each value containing a blank is braced, and so is the pair as a whole.
    EXPECT_EQ(send_now_command("+47 1", "Hi {there}"), "::pass_outgoing {{+47 1} {Hi {there}}}");
    EXPECT_EQ(fake_incoming_command("1", "Hi", "2026/01/02 03:04:05"),
              "::pass_incoming {text Hi peer 1 timestamp {2026/01/02 03:04:05} smsc 0000000000}");
    EXPECT_TRUE(QRegularExpression("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(QString::fromStdString(test_timestamp_now()))
                    .hasMatch());
    // The server name is formed from the port name as given, without changing its case.
    EXPECT_EQ(desktop_service_server("COM7"), "dovrel.COM7");
}

class TestDialogs : public testing::Test {
protected:
    void SetUp() override {
        context.desktop_type = true;
        context.port_name = "COM7";
        context.main_title = "rules.dvr - Dovrel";
        // Boxes recorded by an earlier test are cleared so that errors() sees only this test's
        // boxes.
        gu::MessageBox::clear();
    }
    QStringList errors() const {
        QStringList shown;
        for (const auto& box : gu::MessageBox::shown()) shown << box.title + ": " + box.text;
        return shown;
    }
    void serve() {
        // Every request is recorded in arrival order and answered with an empty result.
        auto record = [this](const std::vector<std::string>& words, const platform::IpcReply& reply) {
            received.push_back(words);
            reply.result("");
        };
        server = std::make_unique<platform::IpcServer>(
            std::vector<platform::IpcCommand>{{"::pass_incoming", 1, 1, record}, {"::pass_outgoing", 1, 1, record}});
        ASSERT_TRUE(server->listen("dovrel.com7"));
    }
    // Answers the next modal dialog from inside its loop: fills both entries (unless null) and presses
    // OK or Cancel. Returns what the dialog showed.
    void answer_next(const char* first, const char* second, bool ok) {
        // this is captured so the timer can store what the dialog showed into the fixture's
        // fields.
        QTimer::singleShot(0, [=, this] {
            auto* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            shown_title = dialog->windowTitle();
            shown_header = dialog->findChild<QLabel*>("headerLabel")->text();
            auto* a = dialog->findChild<QLineEdit*>("firstEdit");
            auto* b = dialog->findChild<QLineEdit*>("secondEdit");
            shown_values = {a->text(), b->text()};
            // Focus is recorded before typing, since setting text does not move it.
            focused_first = dialog->focusWidget() == a;
            if (first) a->setText(first);
            if (second) b->setText(second);
            // The key goes to the dialog: Return accepts it, Escape cancels it.
            QTest::keyClick(dialog, ok ? Qt::Key_Return : Qt::Key_Escape);
        });
    }
    bool wait_received(size_t count) {
        return dovrel::test::wait_until([&] { return received.size() >= count; }, 5000);
    }
    // Before a check that nothing more was sent: a request of the test's own, posted now, arrived
    // last (one the dialog had posted would have come before it) and is taken out again.
    bool earlier_requests_served() {
        // The marker uses ::pass_outgoing so that the same recording handler receives it.
        const std::vector<std::string> marker{"::pass_outgoing", "served"};
        const size_t before = received.size();
        if (!platform::ipc_post(desktop_service_server(context.port_name), tcl::merge_list(marker))) return false;
        // If the last request recorded is not the marker, something arrived after it and the check
        // fails.
        if (!wait_received(before + 1) || received.back() != marker) return false;
        // The marker is removed so that later counts see only the dialogs' own requests.
        received.pop_back();
        return true;
    }

    TestDialogContext context;
    TestDialogValues values;
    std::unique_ptr<platform::IpcServer> server;
    std::vector<std::vector<std::string>> received;
    QString shown_title, shown_header;
    QStringList shown_values;
    bool focused_first = false;
};

TEST_F(TestDialogs, OpenOnlyForTheDesktopTypeAfterThePasswordWithARunningService) {
    int checks = 0;
    context.password_check = [&] {
        ++checks;
        return false;
    };
    // Outside the desktop type, neither command asks for the password.
    context.desktop_type = false;
    cm_testrun(nullptr, context, values);
    cm_testout(nullptr, context, values);
    EXPECT_EQ(checks, 0);
    context.desktop_type = true;
    // The password check refused, so no error box appears and no dialog opens.
    cm_testrun(nullptr, context, values);
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(errors().isEmpty()) << "a refused password shows only the check's own message";
    context.password_check = [] { return true; };
    // With the password accepted but no server listening, the desktop command shows the service
    // error under the context's main title.
    gu::MessageBox::set_next_answer(QMessageBox::Ok);
    cm_testout(nullptr, context, values);
    EXPECT_EQ(errors(), QStringList{"rules.dvr - Dovrel: Service must be started in the Desktop mode!"});
}

TEST_F(TestDialogs, FakeIncomingSendsTheRecordAndKeepsTheValues) {
    serve();
    answer_next("+47 123", "Hello {world}", true);
    cm_testrun(nullptr, context, values);
    EXPECT_EQ(shown_title, "Fake incoming SMS");
    EXPECT_TRUE(shown_header.startsWith("When you type in a message, the service will handle it\nas if"));
    EXPECT_TRUE(shown_header.endsWith("affecting databases, text files, programs etc. will be run, just as\nfor real messages.  "));
    EXPECT_TRUE(focused_first);
    ASSERT_TRUE(wait_received(1));
    ASSERT_EQ(received[0].size(), 2u);
    EXPECT_EQ(received[0][0], "::pass_incoming");
    // Entry 2, the time stamp, is not compared because it is the current time.
    auto record = tcl::split_dict(received[0][1]).value();
    ASSERT_EQ(record.size(), 4u);
    EXPECT_EQ(record[0], (std::pair<std::string, std::string>{"text", "Hello {world}"}));
    EXPECT_EQ(record[1], (std::pair<std::string, std::string>{"peer", "+47 123"}));
    EXPECT_EQ(record[3], (std::pair<std::string, std::string>{"smsc", "0000000000"}));

    // Reopened, it shows what was typed last; Cancel sends nothing but keeps the typing.
    answer_next("", "", false);
    cm_testrun(nullptr, context, values);
    EXPECT_EQ(shown_values, (QStringList{"+47 123", "Hello {world}"}));
    EXPECT_EQ(values.testsrc, "");
    // The marker round trip makes sure the cancelled dialog posted nothing that is still in flight
    // before the count is checked.
    ASSERT_TRUE(earlier_requests_served());
    EXPECT_EQ(received.size(), 1u) << tcl::merge_list(received.back());
}

TEST_F(TestDialogs, SendNowSendsTheRequestAndEmptyValuesAsTheyAre) {
    serve();
    answer_next("", "", true);
    cm_testout(nullptr, context, values);
    EXPECT_EQ(shown_title, "Send message now");
    EXPECT_EQ(shown_header, "Type in a message to send it out with current connection.");
    ASSERT_TRUE(wait_received(1));
    // Empty entries are still sent, each as an empty Tcl word.
    EXPECT_EQ(received[0], (std::vector<std::string>{"::pass_outgoing", "{} {}"}));
    answer_next("+4798765432", "Now", true);
    cm_testout(nullptr, context, values);
    ASSERT_TRUE(wait_received(2));
    // Values without blanks or braces are sent unquoted.
    EXPECT_EQ(received[1], (std::vector<std::string>{"::pass_outgoing", "+4798765432 Now"}));
    // The values just sent are kept for the next time the dialog opens.
    EXPECT_EQ(values.testdst, "+4798765432");
    EXPECT_EQ(values.testmsgout, "Now");
}

} // namespace
} // namespace dovrel::editor
