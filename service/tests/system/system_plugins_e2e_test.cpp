// Application plugins in the running service: two enabled through the port's "Plugin.z0apps" value,
// one that logs and answers every message, one with a syntax error. Both get their load line, the
// good one sees every message before the rules and its `after` fires; disabling it and sending the
// re-read signal unloads it.

#include "service/tests/system/system_fixture.h"

#include "gsm/tests/comm_pdus.h"
#include "platform/port_paths.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

namespace dovrel::test {
namespace {

using namespace dovrel::platform;
namespace fs = std::filesystem;

constexpr const char* kAnswerPlugin =
    "proc incoming_sms {record} {\n"
    "    set text [dict get $record text]\n"
    "    LOG PLUGINS \"saw [dict get $record peer]: $text\"\n"
    "    push_sms [dict get $record peer] \"Plugin: $text\"\n"
    "    after 100 [list LOG PLUGINS \"later $text\"]\n"
    "}\n";

constexpr const char* kBrokenPlugin = "proc incoming_sms {record} {\n    LOG PLUGINS {never\n}\n";

class SystemE2EPlugins : public SystemE2E {
protected:
    void configure(const std::string& key) override {
        install_plugins(key, {{"answer", kAnswerPlugin}, {"broken", kBrokenPlugin}});
    }

    // Writes the plugins (name, script) into the machine's plugin folder and enables them all.
    void install_plugins(const std::string& key, const std::vector<std::pair<std::string, std::string>>& plugins) {
        const std::string folder = plugins_folder(RunAs::machine);
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
        std::string enabled;
        for (const auto& [name, text] : plugins) {
            const std::string path = folder + "/" + name + ".app";
            std::ofstream(path, std::ios::trunc) << text;
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::others_read);
            enabled += (enabled.empty() ? "" : " ") + name + " 1";
        }
        ASSERT_TRUE(registry.write(Hive::local_machine, key, "Plugin.z0apps", enabled).ok());
    }

    // Lines of the log, without their time stamps.
    std::vector<std::string> log_lines() {
        std::vector<std::string> lines;
        const std::string text = log();
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find("\r\n", start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            const size_t topic = line.find(" <");
            lines.push_back(topic == std::string::npos ? line : line.substr(topic + 1));
            start = end + 2;
        }
        return lines;
    }

    long count(const std::string& line) {
        const auto lines = log_lines();
        return std::count(lines.begin(), lines.end(), line);
    }

    long index_of(const std::string& prefix) {
        const auto lines = log_lines();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind(prefix, 0) == 0) return static_cast<long>(i);
        }
        return -1;
    }
};

TEST_F(SystemE2EPlugins, PluginsSeeEveryMessageFirstAndGoWhenDisabled) {
    const std::string from = "+" + kSender;
    const std::string loaded = "<PLUGINS> Loaded answer";
    const std::string refused = "<PLUGINS> Not loaded broken: missing close-brace (line 1)";
    ASSERT_TRUE(wait_for([&] { return count(refused) == 1; }, 15000)) << log();
    EXPECT_EQ(count(loaded), 1);
    EXPECT_EQ(index_of(refused), index_of(loaded) + 1);

    deliver(gsm::test::deliver_pdu(kSender, "first", false));
    deliver(gsm::test::deliver_pdu(kSender, "second", false));
    account_for({{from, "first"}, {from, "second"}},
                {{from, "Got: first"}, {from, "Plugin: first"}, {from, "Got: second"}, {from, "Plugin: second"}});
    for (const std::string text : {"first", "second"}) {
        const long saw = index_of("<PLUGINS> saw " + from + ": " + text);
        const long run = index_of("<ACTION> Beginning with Sender = " + from + "; Message = " + text + ";");
        ASSERT_GE(saw, 0) << text;
        EXPECT_LT(saw, run) << text;
        EXPECT_TRUE(log_has("<PLUGINS> later " + text, 10000));
    }

    // Disabled on the page and OK pressed: the value changes and the service re-reads.
    ASSERT_TRUE(registry.write(Hive::local_machine, port_key(kPort), "Plugin.z0apps", "answer 0 broken 1").ok());
    signal_service(SIGHUP);
    ASSERT_TRUE(wait_for([&] { return count(refused) == 2; }, 15000)) << log();
    EXPECT_EQ(count(loaded), 1);
    deliver(gsm::test::deliver_pdu(kSender, "third", false));
    account_for({{from, "first"}, {from, "second"}, {from, "third"}},
                {{from, "Got: first"}, {from, "Plugin: first"}, {from, "Got: second"}, {from, "Plugin: second"},
                 {from, "Got: third"}});
    EXPECT_EQ(index_of("<PLUGINS> saw " + from + ": third"), -1);
}

// A plugin that logs what clock scan, add and format give for every message.
class SystemE2EClockPlugin : public SystemE2EPlugins {
protected:
    void configure(const std::string& key) override {
        install_plugins(key, {{"clock", "proc incoming_sms {record} {\n"
                                        "    LOG PLUGINS \"clock: " + kClockScript + "\"\n"
                                        "}\n"}});
    }
};

// Guards against `clock` failing in plugins, which run in the service with the Tcl library inside its
// executable: format, scan and add want msgcat, which the module search did not find there.
TEST_F(SystemE2EClockPlugin, ClockFormatScanAndAddRunInAPlugin) {
    ASSERT_TRUE(wait_for([&] { return count("<PLUGINS> Loaded clock") == 1; }, 15000)) << log();
    deliver(gsm::test::deliver_pdu(kSender, "what time is it", false));
    const std::string logged = "<PLUGINS> clock: ";
    ASSERT_TRUE(wait_for([&] { return index_of(logged) >= 0; }, 30000)) << log();
    const std::string line = log_lines().at(static_cast<std::size_t>(index_of(logged)));
    EXPECT_TRUE(clock_ran(line.substr(logged.size()))) << line;
    account_for({{"+" + kSender, "what time is it"}}, {{"+" + kSender, "Got: what time is it"}});
}

} // namespace
} // namespace dovrel::test
