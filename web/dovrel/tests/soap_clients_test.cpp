// Real SOAP clients against the DOVREL service of a real service core: each client reads the WSDL
// from a server on a free loopback port and calls all eight operations. Its messages travel through
// the real bus and main thread to a recording modem thread, which confirms them and answers "echo"
// messages with an incoming message, as a modem would.
#include "web/dovrel/tests/idle_workers.h"
#include "service/service_core.h"
#include "web/dovrel/dovrel_web_worker.h"
#include "web/server/folder_document_source.h"
#include "web/tests/curl_client.h"

#include "testsupport/missing_tool.h"
#include "testsupport/scratch_env.h"

#include <QProcess>
#include <QSignalSpy>
#include "testsupport/event_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <regex>

namespace dovrel::web::dovrel_soap {
namespace {

using service::ServiceBus;

using CommJournal = dovrel::test::EventJournal;

// Stands in for the modem thread. It journals each pushed request and counts it in the SOAP
// statistics. It confirms as Sent every request that carries a callback, except those with the
// text "hold", and it answers texts starting with "echo" with an incoming message.
class ScriptedComm : public service::CommWorker {
public:
    ScriptedComm(ServiceBus& bus, CommJournal& journal) : m_bus(bus), m_journal(journal) {}
    void setioport(const service::PortConfiguration&) override {}
    void push_sms(const OutgoingRequest& request) override {
        m_journal.add("push_sms " + request.to_list());
        m_bus.soap_statistics_delta("outgoingMessageCount", 1);
        // "hold" stays unconfirmed so that the client can cancel it; a request without a callback
        // has no key to confirm.
        if (request.text == "hold" || !request.callback) return;
        // The DB thread's confirmation of a sent request, straight to the main thread.
        m_bus.soap_confirm(request.callback->key, SendStatus::Sent);
        // rfind at position 0 is a prefix test: "echo é" matches, and its reply "re: echo é" comes
        // back from the recipient's number.
        if (request.text.rfind("echo", 0) == 0) {
            m_bus.pass_incoming(IncomingRecord({{"text", "re: " + request.text},
                                                {"peer", request.recipient},
                                                {"timestamp", "26/12/14 17:00:00+04"},
                                                {"smsc", "+49170"}}));
        }
    }
    // Cancelling only journals the call, which the test expects as "cancel -callback soap
    // <epoch>:2".
    void cancel_by_key(const std::string& key, const std::string& value) override {
        m_journal.add("cancel " + key + " " + value);
    }

private:
    ServiceBus& m_bus;
    CommJournal& m_journal;
};

struct ClientRow {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;  // the WSDL address follows
    // This is the JSON the client prints for the fault envelope, compared inside the expected
    // output.
    const char* fault;                   // what the client makes of the fault envelope
};

// gtest prints a parameter through PrintTo, so failure messages show only the client's name.
void PrintTo(const ClientRow& row, std::ostream* out) { *out << row.name; }

std::string npm_soap_folder() { return dovrel::test::binary_dir() + "/npm-soap"; }

class SoapClients : public testing::TestWithParam<ClientRow> {
protected:
    // The comm, DB and POP3 workers are scripted or idle. Only the web worker is real, and it is
    // built when set_config reaches the w50soap plugin settings.
    void SetUp() override {
        const std::string dir = dovrel::test::make_scratch_subdir(std::string("clients-") + GetParam().name);
        service::WorkerFactory factory;
        factory.comm = [this](ServiceBus& bus) { return std::make_unique<ScriptedComm>(bus, m_journal); };
        factory.db = [](ServiceBus&) { return std::make_unique<service::IdleDbWorker>(); };
        factory.pop3 = [](ServiceBus&) { return std::make_unique<service::IdlePop3Worker>(); };
        // The handover is taken before start, and a failed start becomes the factory's error.
        // m_port is read after start because the configuration asks for port 0.
        factory.web = [this, dir](ServiceBus& bus, const WebSettings& settings, const service::SoapHandover& handover)
            -> Result<std::shared_ptr<service::WebWorker>> {
            DovrelWebSetup setup;
            setup.config = {settings.enable, settings.port, settings.bind};
            setup.log_folder = dir;
            setup.server_name = "testhost";
            setup.documents =
                std::make_shared<FolderDocumentSource>(dovrel::test::source_dir() + "/vfs/htdocs");
            auto worker = std::make_shared<DovrelWebWorker>(std::move(setup), service::web_services(bus));
            worker->take_over(handover);
            if (auto started = worker->start(); !started) return make_error(started.error());
            m_port = worker->port();
            return std::shared_ptr<service::WebWorker>(worker);
        };
        m_core = std::make_unique<service::ServiceCore>(
            service::ServiceIdentity{"COM1", 1, dir + "/sessionCOM1", "HKEY_LOCAL_MACHINE\\Software\\Brannick\\Dovrel\\COM1", ""},
            factory, [] { return Result<service::RegistryConfiguration>(make_error("unused")); },
            [](const std::string&) { return true; }, nullptr);
        ASSERT_TRUE(m_core->load("1.87").ok());
        // Port 0 with a loopback bind lets the worker choose a free port, which SetUp records in
        // m_port.
        service::PortConfiguration config{"COM1", "9600,n,8,1,none-", {{"w50soap", "enable 1 port 0 bind 127.0.0.1"}}};
        ASSERT_TRUE(m_core->set_config("rules.dvr", config, "").ok());
        // These assertions prove that the factory's web function ran and that the server bound a
        // real port.
        ASSERT_TRUE(m_core->web_running());
        ASSERT_GT(m_port, 0);
        m_core->soap_statistics_set("isModemInitialized", 1);
    }
    // Resetting the core ends its threads before the fixture's members go; ScriptedComm writes to
    // m_journal through a reference.
    void TearDown() override { m_core.reset(); }

    // Runs the client while this (the main) thread goes on relaying the threads' messages.
    std::string run_client(const ClientRow& row) {
        QProcess process;
        QStringList arguments;
        for (const auto& a : row.arguments) arguments << QString::fromStdString(a);
        arguments << QString::fromStdString("http://127.0.0.1:" + std::to_string(m_port) + "/service/DOVREL/wsdl");
        // The spy exists before start, so a fast exit's finished signal is not missed. Its wait
        // keeps an event loop running while the client works.
        QSignalSpy finished(&process, &QProcess::finished);
        process.start(row.program, arguments);
        if (!process.waitForStarted(10000)) return "did not start";
        // A client that hangs is killed and reaped, so no process outlives the test. A nonzero
        // exit appends its code and standard error to the output.
        if (!finished.wait(90000)) {
            process.kill();
            process.waitForFinished();
            return "timed out";
        }
        std::string out = process.readAllStandardOutput().toStdString();
        if (process.exitCode() != 0) out += "\nexit " + std::to_string(process.exitCode()) + ": " +
                                            process.readAllStandardError().toStdString();
        return out;
    }

    CommJournal m_journal;
    std::unique_ptr<service::ServiceCore> m_core;
    int m_port = 0;
};

TEST_P(SoapClients, CallAllEightOperations) {
    const ClientRow& row = GetParam();
    // The npm client needs the soap package in the build folder; without it the row is skipped,
    // not failed.
    if (std::string(row.name) == "npm_soap" && !std::filesystem::exists(npm_soap_folder() + "/node_modules/soap")) {
        DOVREL_SKIP_WITHOUT_TOOL("the npm soap package is not installed in " << npm_soap_folder() << " (scripts/setup)");
    }
    const std::string out = run_client(row);
    // Identifiers 1 (sent), 2 (held, then cancelled), 3 (echo); monitor 1.
    const std::string expected =
        std::string("{\"confirm\":[true,0],\"delete\":[true,false],\"fault\":") + row.fault +
        ",\"held\":[2,false,true,false,false],"
        "\"messages\":[[\"re: echo \\u00e9\",false,\"\",\"+4933\",\"+49170\",\"26/12/14 17:00:00+04\"]],"
        "\"sent\":[1,true],\"stats\":[0,0,0,true]}\n";
    // Drops spaces outside JSON strings so that clients with different spacing compare equal. A
    // quote preceded by a backslash does not toggle the state, so {"a": "b c"} becomes {"a":"b
    // c"}.
    std::string compact;
    bool in_string = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        char c = out[i];
        if (c == '"' && (i == 0 || out[i - 1] != '\\')) in_string = !in_string;
        if (!in_string && c == ' ') continue;
        compact += c;
    }
    EXPECT_EQ(compact, expected) << out;

    const auto events = m_journal.take();
    // The journal holds three pushes and one cancel, in the order the client called.
    ASSERT_EQ(events.size(), 4u) << out;
    std::smatch key;
    // The epoch is read from the first callback key because the test does not fix it; the other
    // three events must carry the same epoch.
    ASSERT_TRUE(std::regex_search(events[0], key, std::regex("\\{soap ([0-9]+):1\\}"))) << events[0];
    const std::string epoch = key[1];
    EXPECT_EQ(events[0], "push_sms +4911 hello -callback {soap " + epoch + ":1}");
    EXPECT_EQ(events[1], "push_sms +4922 hold -alert 1 -sca +49170 -callback {soap " + epoch + ":2}");
    EXPECT_EQ(events[2], "cancel -callback soap " + epoch + ":2");
    EXPECT_EQ(events[3].rfind("push_sms +4933 {echo \xC3\xA9} -callback {soap " + epoch + ":3}", 0), 0u);
}

const char* const python = "/usr/bin/python3";
std::string client(const char* file) { return dovrel::test::source_dir() + "/web/dovrel/tests/clients/" + file; }

// Every client reads the fault's code and text (zeep only since faults are written unqualified).
const char* const unknown_monitor_fault = "[\"CLIENT\",\"Unknown message monitor \\\"1\\\"\"]";

// One instance runs per client, and the lambda names each instance after its row, for example
// zeep.
INSTANTIATE_TEST_SUITE_P(
    Dovrel, SoapClients,
    testing::Values(ClientRow{"zeep", python, {client("zeep_client.py")}, unknown_monitor_fault},
                    ClientRow{"suds", python, {client("suds_client.py")}, unknown_monitor_fault},
                    ClientRow{"php", "php", {client("php_client.php")}, unknown_monitor_fault},
                    ClientRow{"npm_soap", "node", {client("npm_soap_client.js"), npm_soap_folder()},
                              unknown_monitor_fault}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace dovrel::web::dovrel_soap
