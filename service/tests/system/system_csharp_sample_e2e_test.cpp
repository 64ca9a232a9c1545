// The C# sample client that the document root offers, built from its sources with Mono's C#
// compiler, against the whole service on the modem simulator: it sends its message, prints the
// statistics, and prints each message the modem receives.

#include "service/tests/system/system_fixture.h"

#include "gsm/tests/comm_pdus.h"
#include "testsupport/scratch_env.h"

#include <QProcess>

#include <filesystem>

namespace dovrel::test {
namespace {

namespace fs = std::filesystem;

// POST requests in the web server's access logs of that port.
int posts_logged(const std::string& folder, int port) {
    int count = 0;
    const std::string prefix = "log" + std::to_string(port) + "_";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0 || name.find("error") != std::string::npos) continue;
        const std::string text = read_text_file(entry.path().string());
        for (size_t at = text.find("POST"); at != std::string::npos; at = text.find("POST", at + 1)) ++count;
    }
    return count;
}

// Guards the sample against drifting from the service: it once used another data namespace and
// could not call a single operation.
TEST_F(SystemE2E, CSharpSampleSendsPrintsStatisticsAndReceives) {
    const QString sample = QString::fromLocal8Bit(qgetenv("CSHARP_SAMPLE"));
    ASSERT_TRUE(fs::exists(sample.toStdString())) << "the C# sample was not built (mcs missing? run scripts/setup)";
    int port = 0;
    ASSERT_TRUE(wait_for([&] { return (port = web_port()) > 0; }, 10000));

    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start("mono", {sample, QString("http://127.0.0.1:%1/service/DOVREL/op").arg(port), "+4744444444"});
    ASSERT_TRUE(client.waitForStarted(10000)) << client.errorString().toStdString();
    std::string output;
    auto printed = [&](const std::string& needle) {
        return wait_for([&] {
            output += client.readAll().toStdString();
            return output.find(needle) != std::string::npos;
        }, 30000);
    };
    EXPECT_TRUE(printed("STATS.Outgoing message count: 1\n")) << output;
    EXPECT_TRUE(printed("STATS.Modem initialized: True\n")) << output;
    // Its monitor exists once it asks for messages: sendMessage, getStatistics, createMessageMonitor, getMessages.
    const std::string log_folder = fs::path(paths.log_file).parent_path().string();
    ASSERT_TRUE(wait_for([&] { return posts_logged(log_folder, port) >= 4; }, 30000)) << output;

    deliver(gsm::test::deliver_pdu(kSender, "to the sample", false));
    EXPECT_TRUE(printed("Message from +" + kSender + ": to the sample\n")) << output;
    account_for({{"+" + kSender, "to the sample"}},
                {{"+4744444444", "Hello from SOAP client"}, {"+" + kSender, "Got: to the sample"}});
    client.kill();
    client.waitForFinished(5000);
}

} // namespace
} // namespace dovrel::test
