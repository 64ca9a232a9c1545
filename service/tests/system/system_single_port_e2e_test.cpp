// One port, one process, one numbering: a second process started on a served port is refused before
// it touches anything, and the SOAP identifiers of a port go on across a kill, so that a client's
// old identifier never reaches another client's message.

#include "service/tests/system/system_fixture.h"

#include "gsm/tests/comm_pdus.h"
#include "platform/port_paths.h"

#include "testsupport/port_device.h"
#include "testsupport/scratch_env.h"
#include "web/tests/curl_client.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>

namespace dovrel::test {
namespace {

namespace fs = std::filesystem;

class SinglePortE2E : public SystemE2E {
protected:
    // The scenarios of this file share one machine root: each starts without the last one's journal.
    void configure(const std::string&) override { fs::remove_all(paths.spool_base + ".journal"); }

    std::string soap(const std::string& body) {
        const std::string request = dir + "/request.xml";
        std::ofstream(request, std::ios::trunc) << soap_envelope(body);
        int port = 0;
        EXPECT_TRUE(wait_for([&] { return (port = web_port()) > 0; }, 10000));
        auto reply = web::test::curl(port, "/service/DOVREL/op", {"-H", "Content-Type: text/xml", "--data-binary", "@" + request});
        return std::to_string(reply.status) + " " + reply.body;
    }
    // The identifier that sendMessage answered, or "" with a test failure.
    std::string send(const std::string& recipient, const std::string& text) {
        const std::string reply = soap("<d:sendMessageRequest><d:message><d:text>" + text +
                                       "</d:text><d:isFlash>false</d:isFlash><d:recipient>" + recipient +
                                       "</d:recipient></d:message></d:sendMessageRequest>");
        std::smatch id;
        if (!std::regex_search(reply, id, std::regex("sendMessageResult>([0-9]+)<"))) {
            ADD_FAILURE() << reply;
            return {};
        }
        return id[1];
    }
    std::string answer(const std::string& operation, const std::string& id) {
        const std::string reply = soap("<d:" + operation + "Request><d:queuedMessageId>" + id + "</d:queuedMessageId></d:" +
                                       operation + "Request>");
        std::smatch value;
        return std::regex_search(reply, value, std::regex(">(true|false)<")) ? std::string(value[1]) : reply;
    }
    // The web server's error logs are named after its port: a restarted service gets a new one.
    void forget_web_logs() {
        for (const auto& entry : fs::directory_iterator(fs::path(paths.log_file).parent_path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("log", 0) == 0 && name.size() > 6 && name.substr(name.size() - 6) == "_error") fs::remove(entry);
        }
    }
};

// Guards against two processes on one port: the second took the first's outgoing journal and spool
// rows, rotated its log away and kept running; when the first stopped, SOAP messages and spool rows
// were sent twice.
TEST_F(SinglePortE2E, SecondProcessOnThePortIsRefusedAndNothingIsSentTwice) {
    const Pairs soap_out{{"+4731111111", "soap one"}, {"+4731111112", "soap two"}, {"+4731111113", "soap three"}};
    for (const auto& [to, text] : soap_out) EXPECT_NE(send(to, text), "");
    sql("INSERT INTO OutgoingSMs VALUES (31, 'spool row', '+4732222222', 0, 'COM" + std::to_string(kPort) + "')");
    const std::string first_log = log();

    QProcess second;
    ASSERT_TRUE(start_dovrel(second, {"-MODE=NTSVC", "COM" + QString::number(kPort)}));
    ASSERT_TRUE(second.waitForFinished(10000)) << "the second process keeps running";
    EXPECT_EQ(second.exitCode(), 1);
    const std::string error = second.readAllStandardError().toStdString();
    EXPECT_NE(error.find("COM" + std::to_string(kPort) + " is already served by another Dovrel process"),
              std::string::npos)
        << error;
    EXPECT_EQ(log().rfind(first_log, 0), 0u) << "the first process's log was replaced";

    Pairs out = soap_out;
    out.emplace_back("+4732222222", "spool row");
    account_for({}, out);
    stop_service();
    EXPECT_EQ(sorted(sent()), sorted(out)) << "sent twice after the first process stopped";
}

// Guards against two processes on one modem: a desktop process of the port, its "Device" the running
// service's modem, started beside it (the panel's F9 as Desktop Applet) ran too, and one of them
// logged "Can't open <device>: Permission error while locking the device" every few seconds while
// the panel showed both running. It is refused at once, naming the service that holds the modem, in
// the place the panel looks (its log and status message), and the service goes on working.
TEST_F(SinglePortE2E, DesktopProcessOnTheServedModemIsRefusedNamingTheService) {
    ASSERT_TRUE(log_has("Port opened"));
    ASSERT_TRUE(registry.write(platform::Hive::current_user, platform::port_key(kPort), platform::kDeviceValue, device).ok());
    QProcess desktop;
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    desktop.setProcessEnvironment(env);
    ASSERT_TRUE(start_dovrel(desktop, {"-MODE=DS", "COM" + QString::number(kPort)}));
    ASSERT_TRUE(desktop.waitForFinished(10000)) << "the desktop process keeps running";
    EXPECT_EQ(desktop.exitCode(), 1);
    const std::string reason = "not starting: " + device + " is held by another process (pid " +
                               std::to_string(service.processId()) + ": ";
    const std::string error = desktop.readAllStandardError().toStdString();
    EXPECT_NE(error.find(reason), std::string::npos) << error;
    const platform::PortPaths desktop_paths = platform::port_paths(platform::RunAs::desktop, kPort);
    EXPECT_NE(read_text_file(desktop_paths.log_file).find("<STATUS> " + reason), std::string::npos)
        << read_text_file(desktop_paths.log_file);
    EXPECT_EQ(registry.read(platform::Hive::current_user, platform::port_key(kPort), "lastMessage").value_or("").rfind(reason, 0), 0u);

    deliver(gsm::test::deliver_pdu(kSender, "one modem, one process", false));
    account_for({{"+" + kSender, "one modem, one process"}}, {{"+" + kSender, "Got: one modem, one process"}});
    EXPECT_EQ(log().find("Permission error"), std::string::npos) << log();
}

// Guards against identifiers that repeat after a restart: client A's ids 1-3, kill -9, restart,
// client B's id 1, and A's cancelQueuedMessage(1) answered true and cancelled B's message.
TEST_F(SinglePortE2E, SoapIdsGoOnAcrossAKillAndACancelNeverReachesAnotherMessage) {
    std::vector<std::string> ids_of_a;
    Pairs out;
    for (int i = 1; i <= 3; ++i) {
        const std::string text = "from A " + std::to_string(i);
        ids_of_a.push_back(send("+4733333331", text));
        out.emplace_back("+4733333331", text);
    }
    for (const auto& id : ids_of_a) EXPECT_TRUE(wait_for([&] { return answer("isQueuedMessageSent", id) == "true"; }, 30000)) << id;

    signal_service(SIGKILL);
    ASSERT_TRUE(service.waitForFinished(10000));
    forget_web_logs();
    start_service();
    ASSERT_TRUE(log_has("ModemSim (SIM-1) on " + device)) << log();
    const std::string id_of_b = send("+4733333332", "from B");
    ASSERT_NE(id_of_b, "");
    for (const auto& id : ids_of_a) {
        EXPECT_NE(id_of_b, id);
        EXPECT_EQ(answer("cancelQueuedMessage", id), "false") << id;
    }
    out.emplace_back("+4733333332", "from B");
    account_for({}, out);
    EXPECT_TRUE(wait_for([&] { return answer("isQueuedMessageSent", id_of_b) == "true"; }, 30000));
}

} // namespace
} // namespace dovrel::test
