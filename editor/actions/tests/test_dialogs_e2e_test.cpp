// The test dialogs on a real X server (the tests' private Xvfb) against a desktop service process on the
// modem simulator: a fake incoming message runs the installed rules (the port log and the database
// show it), and "Send message now" reaches the modem.

#include "editor/actions/test_dialogs.h"
#include "gsm/pdu/pdu_decode.h"
#include "odbc/connection.h"
#include "platform/ipc_client.h"
#include "platform/port_paths.h"
#include "platform/registry.h"
#include "rules/action_types.h"
#include "rules/rule_file.h"
#include "testsupport/failure_report.h"
#include "testsupport/missing_tool.h"
#include "testsupport/modemsim_control.h"
#include "testsupport/odbc_config.h"
#include "testsupport/port_device.h"
#include "testsupport/scratch_env.h"
#include "widgets/message_box.h"
#include "testsupport/wait_until.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace dovrel::editor {
namespace {

using namespace dovrel::platform;
namespace fs = std::filesystem;

// Runs the two test dialogs end to end against a separate service process on port 6, whose number
// must agree with the COM6 port name and IPC server name used below. SetUp starts the modem
// simulator, whose first output line names its device. It then creates a SQLite Messages table,
// writes a rule file that inserts every message into that table, and records the port's settings
// and device in the registry. Finally it starts the service and waits for its IPC server and for
// its log to mention the simulator. The test types into the modal dialogs with QTest key clicks,
// then checks the stored row, the PDUs the simulator sent, and the error box shown once the
// service has stopped.
constexpr int kPort = 6;

class TestDialogsE2E : public testing::Test {
protected:
    void SetUp() override {
        // The test needs an xcb X server; without one it is skipped.
        if (QGuiApplication::platformName() != "xcb") { DOVREL_SKIP_WITHOUT_TOOL("no X server (Xvfb)"); }
        test::install_odbc_config();
        dir = test::make_scratch_subdir("dialogs_e2e");
        control_path = dir + "/modem.ctl";
        // The simulator's program path comes from the MODEMSIM environment variable.
        sim.setProgram(QString::fromLocal8Bit(qgetenv("MODEMSIM")));
        sim.setArguments({"--control", QString::fromStdString(control_path)});
        sim.start();
        ASSERT_TRUE(sim.waitForStarted(10000) && sim.waitForReadyRead(10000));
        // The simulator's first output line is the device path of its modem, which the registry
        // entry below points the service at.
        const std::string device = QString::fromLocal8Bit(sim.readLine()).trimmed().toStdString();
        ASSERT_EQ(device.rfind("/dev/", 0), 0u) << device;

        db_path = dir + "/messages.db";
        auto db = odbc::Connection::connect(odbc::ConnectOptions::from_string(test::sqlite_connection_string(db_path)));
        ASSERT_TRUE(db) << db.error();
        // The connection stays open for the whole test so that rows can read the table the service
        // writes to.
        m_db = std::move(*db);
        ASSERT_TRUE(m_db->run("CREATE TABLE Messages (peer VARCHAR(40), body VARCHAR(400), stamp VARCHAR(40))"));

        // The installed rules of a desktop port: store every message with its sender and time stamp.
        paths = port_paths(RunAs::desktop, kPort);
        fs::create_directories(fs::path(paths.rule_file).parent_path());
        auto store = rules::default_record("sql").value();
        // The service fills the placeholders in brackets with each message's sender, text and time
        // stamp.
        store.set("edit:query",
                   rules::lines_to_list("INSERT INTO Messages VALUES ([%Sender%], [%Message%], [%Timestamp%])"));
        // The rule file names the same SQLite file, with a file: prefix, so the rule and the test
        // share one database.
        ASSERT_TRUE(rules::fio_write(paths.rule_file, "file:" + db_path, {store.to_list()}));
        const std::string key = port_key(kPort);
        ASSERT_TRUE(registry.write(Hive::current_user, key, "PortSettings", "19200,n,8,1,none").ok());
        ASSERT_TRUE(registry.write(Hive::current_user, key, "Device", device).ok());

        auto env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY"); // the service needs no tray here
        // The platform variable is removed too, so the service does not inherit the test's display
        // platform.
        env.remove("QT_QPA_PLATFORM");
        service.setProcessEnvironment(env);
        service.setProcessChannelMode(QProcess::MergedChannels);
        // The report keeps the service's merged output and log file; TearDown prints them only if
        // the test failed.
        report.watch("desktop process", &service, paths.log_file);
        ASSERT_TRUE(test::start_dovrel(service, {"-MODE=DS", "COM" + QString::number(kPort)}));
        ASSERT_TRUE(dovrel::test::wait_until([] { return ipc_server_exists("dovrel.com6"); }, 15000));
        ASSERT_TRUE(dovrel::test::wait_until([&] { return log().find("ModemSim") != std::string::npos; }, 30000)) << log();

        context.desktop_type = true;
        context.port_name = "COM6";
        context.main_title = "Dovrel";
    }
    void TearDown() override {
        if (service.state() != QProcess::NotRunning) {
            (void)ipc_send("dovrel.com6", "StopService", std::chrono::milliseconds(3000));
            if (!service.waitForFinished(5000)) service.kill();
        }
        sim.kill();
        sim.waitForFinished(2000);
        report.print_if_failed();
    }
    std::string log() { return test::read_text_file(paths.log_file); }

    // Types into the dialog's two entries as a user does and presses Return.
    void type_into_next_dialog(const QString& first, const QString& second) {
        // The dialog is modal, so it is answered from a timer that fires inside its event loop;
        // the timer must be armed before the dialog opens.
        QTimer::singleShot(0, [=] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            // Waiting for the window to be exposed ensures that the simulated keys reach a mapped
            // window.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
            auto* a = dialog->findChild<QLineEdit*>("firstEdit");
            auto* b = dialog->findChild<QLineEdit*>("secondEdit");
            // Selecting all first makes the typing replace whatever the dialog kept from the last
            // time it was opened.
            a->selectAll();
            QTest::keyClicks(a, first);
            b->selectAll();
            QTest::keyClicks(b, second);
            QTest::keyClick(b, Qt::Key_Return);
        });
    }

    std::vector<std::string> rows() {
        std::vector<std::string> out;
        // A failed query yields an empty list, so the wait loops keep polling rather than failing
        // at once.
        if (auto r = m_db->run("SELECT peer, body, stamp FROM Messages")) {
            for (const auto& row : r->rows) out.push_back(row[0].text() + "|" + row[1].text() + "|" + row[2].text());
        }
        return out;
    }

    std::string dir, db_path, control_path;
    Registry registry;
    PortPaths paths;
    QProcess sim, service;
    test::FailureReport report;
    std::unique_ptr<odbc::Connection> m_db;
    TestDialogContext context;
    TestDialogValues values;
};

TEST_F(TestDialogsE2E, FakeIncomingRunsTheRulesAndSendNowReachesTheModem) {
    type_into_next_dialog("+4711 22", "Hello {dialog} [x]");
    cm_testrun(nullptr, context, values);
    ASSERT_TRUE(dovrel::test::wait_until([&] { return !rows().empty(); }, 30000)) << log();
    auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    // The time stamp after the last '|' is the service's own time, so only its format is checked,
    // below.
    EXPECT_EQ(stored[0].substr(0, stored[0].rfind('|')), "+4711 22|Hello {dialog} [x]");
    EXPECT_TRUE(QRegularExpression("\\|\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(QString::fromStdString(stored[0]))
                    .hasMatch())
        << stored[0];
    // The service writes its log line of the message after the rules stored it.
    EXPECT_TRUE(dovrel::test::wait_until([&] { return log().find("Hello {dialog} [x]") != std::string::npos; }, 10000)) << log();

    type_into_next_dialog("+4798765432", "Sent from the dialog");
    cm_testout(nullptr, context, values);
    bool reached = dovrel::test::wait_until(
        [&] {
            // The last word of each line the simulator reports as sent is a PDU; each one is
            // decoded and compared with the number and text typed.
            for (const auto& line : test::modemsim_control(control_path, "sent")) {
                auto pdu = gsm::pdu::parse(line.substr(line.rfind(' ') + 1));
                if (pdu && pdu->text == "Sent from the dialog" && pdu->peer == "+4798765432") return true;
            }
            return false;
        },
        30000);
    EXPECT_TRUE(reached) << log();

    // Once the service has ended, the dialogs show the error box instead.
    ASSERT_TRUE(ipc_send("dovrel.com6", "StopService", std::chrono::milliseconds(3000)));
    ASSERT_TRUE(service.waitForFinished(10000));
    // The message box stub is cleared and given its answer in advance, so the error box returns at
    // once and is recorded instead of waiting for a user.
    gu::MessageBox::clear();
    gu::MessageBox::set_next_answer(QMessageBox::Ok);
    cm_testrun(nullptr, context, values);
    ASSERT_EQ(gu::MessageBox::shown().size(), 1);
    EXPECT_EQ(gu::MessageBox::shown().front().title, "Dovrel");
    EXPECT_EQ(gu::MessageBox::shown().front().text, "Service must be started in the Desktop mode!");
}

} // namespace
} // namespace dovrel::editor
