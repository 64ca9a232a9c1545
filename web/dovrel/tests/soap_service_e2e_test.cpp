// The service process with its web server switched on: the start page comes from the archive
// appended to the executable, and the SOAP service answers on the port the process bound.
#include "platform/port_paths.h"
#include "platform/registry.h"
#include "web/tests/curl_client.h"

#include "testsupport/failure_report.h"
#include "testsupport/port_device.h"
#include "testsupport/scratch_env.h"
#include "rules/rule_file.h"
#include "testsupport/wait_until.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

using namespace dovrel;
using namespace dovrel::platform;
namespace fs = std::filesystem;

namespace {

// The port the web server bound, from the name of its error log ("log<port>_error").
int bound_port(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("log", 0) == 0 && name.size() > 9 && name.substr(name.size() - 6) == "_error") {
            return std::atoi(name.substr(3, name.size() - 9).c_str());
        }
    }
    return 0;
}

const std::string statistics_request =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:d=\"http://dovrel.localhost/dovrel/soap\"><soap:Body><d:getStatisticsRequest/></soap:Body></soap:Envelope>";

TEST(SoapServiceE2E, ServesTheStartPageAndTheService) {
    fs::create_directories(machine_spool_root());
    PortPaths paths = port_paths(RunAs::machine, 1);
    Registry registry;
    // Port I/O off: the service runs without a modem; port 0 picks a free port.
    ASSERT_TRUE(registry.write(Hive::local_machine, port_key(1), "PortSettings", "9600,n,8,1,none-").ok());
    ASSERT_TRUE(registry.write(Hive::local_machine, port_key(1), "Plugin.w50soap", "enable 1 port 0 bind 127.0.0.1").ok());
    // A port without rules stops its configuration before the web server: an empty rule table.
    ASSERT_TRUE(rules::fio_write(paths.rule_file, "", {}).ok());
    test::PortDevices devices;
    devices.give(registry, RunAs::machine, 1);
    QProcess process;
    test::FailureReport report;
    report.watch("service", &process, paths.log_file);
    ASSERT_TRUE(test::start_dovrel(process, {"-MODE=NTSVC", "COM1"}));
    const std::string folder = fs::path(paths.log_file).parent_path().string();
    int port = 0;
    ASSERT_TRUE(dovrel::test::wait_until([&] { return (port = bound_port(folder)) > 0; }, 10000));

    auto start_page = web::test::curl(port, "/");
    EXPECT_EQ(start_page.status, 200);
    EXPECT_NE(start_page.body.find("Welcome to Dovrel built-in SOAP server"), std::string::npos);
    EXPECT_EQ(web::test::curl(port, "/nothing.html").status, 404);

    const std::string request = test::make_scratch_subdir("e2e") + "/statistics.xml";
    std::FILE* file = std::fopen(request.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(statistics_request.c_str(), file);
    std::fclose(file);
    auto reply = web::test::curl(port, "/service/DOVREL/op",
                                 {"-H", "Content-Type: text/xml", "--data-binary", "@" + request});
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.find("<DOVREL:incomingMessageCount>0</DOVREL:incomingMessageCount>"), std::string::npos)
        << reply.body;

    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(5000));
    EXPECT_EQ(process.exitCode(), 0);
}

} // namespace
