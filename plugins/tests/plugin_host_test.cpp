// Loading, unloading and calling plugins, and what a plugin that fails in any way costs the others.

#include "platform/running_programs.h"
#include "plugins/plugin_selection.h"
#include "plugins/tests/plugin_fixture.h"
#include "testsupport/orphans_come_here.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace dovrel::plugins {
namespace {

// Remembers each record it sees under its own name, so a test can tell who saw what.
std::string recording_plugin(const std::string& name) {
    return "variable seen {}\n"
           "proc incoming_sms {record} {\n"
           "    variable seen\n"
           "    lappend seen [dict get $record peer]\n"
           "    lappend ::calls " + name + "\n"
           "}\n";
}

IncomingRecord record(const std::string& peer, const std::string& text) {
    return IncomingRecord({{"text", text}, {"peer", peer}, {"timestamp", "2026/12/15 01:00:00"}, {"smsc", "+4790002100"}});
}

using PluginTest = PluginFixture;

// Regression: a program that a plugin's `exec` waited for outlived the stopped service (it ran on
// under pid 1), while a rule's program in the same state was ended with the service. It is listed
// among the running programs while it runs, and the service's stop ends what is listed.
TEST_F(PluginTest, ExecProgramsAreListedWhileTheyRunAndEndWithTheService) {
    write_plugin("sleeper", "set ::ended [catch {exec sleep 30} ::why]\n");
    std::vector<platform::RunningProgram> seen;
    std::thread stopper([&seen] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Named once its exec is done (between the fork and the exec it is a copy of this program).
        const auto started = [&seen] { return seen.size() == 1 && seen.front().program == "sleep"; };
        while (!started() && std::chrono::steady_clock::now() < deadline) {
            seen = platform::running_programs();
            if (!started()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        (void)platform::end_running_programs();
    });
    m_host->load_plugins(enabling("sleeper 1"));
    stopper.join();
    ASSERT_EQ(seen.size(), 1u) << "the plugin's program was not listed";
    EXPECT_EQ(seen.front().program, "sleep");
    EXPECT_EQ(eval("list $::ended $::why"), "1 {child killed: kill signal}");
    EXPECT_TRUE(platform::running_programs().empty());
}

// Regression: the stop ended only the program a plugin's `exec` waited for; a `sleep` it had started
// under `sh -c {trap "" TERM; sleep 31}` lived on under the system's first process.
TEST_F(PluginTest, ExecProgramsEndWithWhatTheyStarted) {
    const test::OrphansComeHere orphans;
    const std::string report = m_folder + "/sleeper";
    write_plugin("starter", "set ::ended [catch {exec sh -c {trap '' TERM; sleep 31 & echo $! > " + report +
                                ".tmp; mv " + report + ".tmp " + report + "; wait}} ::why]\n");
    pid_t group = 0;
    std::thread stopper([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (::access(report.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const auto listed = platform::running_programs();
        if (listed.size() == 1) group = listed.front().pid;
        (void)platform::end_running_programs();
    });
    m_host->load_plugins(enabling("starter 1"));
    stopper.join();
    ASSERT_GT(group, 0) << "the plugin's program was not listed";
    EXPECT_EQ(eval("list $::ended $::why"), "1 {child killed: kill signal}");
    // What the program started is this process's orphan now: it ends and is reaped here.
    const pid_t sleeper = std::stoi(test::read_text_file(report));
    bool ended = false;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !ended && std::chrono::steady_clock::now() < deadline;) {
        ended = test::OrphansComeHere::group_ended(group);
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended) << "a process of the group " << group << " lives";
    const bool sleeper_lives = ::kill(sleeper, 0) == 0;
    EXPECT_FALSE(sleeper_lives) << "the program's own child (pid " << sleeper << ") lived on";
    if (sleeper_lives) {
        ::kill(sleeper, SIGKILL);
        ::waitpid(sleeper, nullptr, 0);
    }
}

TEST_F(PluginTest, LoadsTheEnabledOnesInTheirOrderEachInItsNamespace) {
    write_plugin("b", recording_plugin("b"));
    write_plugin("a", recording_plugin("a") + "LOG PLUGINS \"a sees [namespace current] in [file tail [info script]]\"\n");
    write_plugin("off", recording_plugin("off"));
    m_host->load_plugins(enabling("b 1 off 0 a yes"));

    EXPECT_EQ(lines_of("PLUGINS"), (std::vector<std::string>{"Loaded b", "a sees ::plugins::a in a.app", "Loaded a"}));
    EXPECT_EQ(m_host->loaded(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(eval("lsort [namespace children ::plugins]"), "::plugins::a ::plugins::b");
    EXPECT_EQ(eval("info script"), "");  // restored after loading
}

// A name is its file's base name in lower case, as the settings page lists it.
TEST_F(PluginTest, ANameStandsForItsFileInAnyCase) {
    write_plugin("Mixed", recording_plugin("mixed"));
    m_host->load_plugins(enabling("mixed 1"));
    EXPECT_EQ(lines_of("PLUGINS"), std::vector<std::string>{"Loaded mixed"});
}

TEST_F(PluginTest, NoPageOrNothingEnabledLoadsNothing) {
    write_plugin("a", recording_plugin("a"));
    m_host->load_plugins({{"z1locking", "password {}"}});
    m_host->load_plugins(enabling("a 0"));
    m_host->load_plugins(enabling(""));
    EXPECT_TRUE(m_host->loaded().empty());
    EXPECT_TRUE(m_lines.empty());
}

struct FailureCase {
    std::string name;
    std::string plugin;                                   // the field of the page
    std::function<void(PluginFixture&)> arrange;          // makes its file (or the folder) what the row says
    std::string error;                                    // part of the one log line it gets
};

class PluginFailure : public PluginFixture, public testing::WithParamInterface<FailureCase> {};

// Each way a plugin can fail to load gives exactly one PLUGINS line naming it with the error; a good
// plugin after it still loads, and the failed one leaves no namespace behind to be called.
TEST_P(PluginFailure, OneLineAndTheOthersStillLoad) {
    const FailureCase& c = GetParam();
    c.arrange(*this);
    write_plugin("good", recording_plugin("good"));
    m_host->load_plugins(enabling(tcl::merge_list({c.plugin, "1", "good", "1"})));

    const auto lines = lines_of("PLUGINS");
    ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(m_lines);
    EXPECT_EQ(lines[0].rfind("Not loaded " + c.plugin + ": ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.error), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "Loaded good");
    EXPECT_EQ(eval("namespace children ::plugins"), "::plugins::good");

    m_host->incoming_sms(record("+4711", "hi"));
    EXPECT_EQ(eval("set ::calls"), "good");
}

INSTANTIATE_TEST_SUITE_P(
    Load, PluginFailure,
    testing::Values(
        FailureCase{"syntax_error", "broken",
                    [](PluginFixture& f) { f.write_plugin("broken", "proc incoming_sms {record} {\n    LOG X {\n}\n"); },
                    "missing close-brace (line 1)"},
        FailureCase{"error_after_a_definition", "raises",
                    [](PluginFixture& f) { f.write_plugin("raises", recording_plugin("raises") + "\nerror {no licence}\n"); },
                    "no licence (line 8)"},
        FailureCase{"missing_file", "absent", [](PluginFixture&) {}, "absent.app: cannot open"},
        FailureCase{"group_writable_file", "shared",
                    [](PluginFixture& f) { f.write_plugin("shared", recording_plugin("shared"), 0664); },
                    "writable by group or others"},
        FailureCase{"upper_case_name", "Upper",
                    [](PluginFixture& f) { f.write_plugin("Upper", recording_plugin("Upper")); }, "not a plugin name"},
        FailureCase{"path_in_name", "../escape",
                    [](PluginFixture& f) { f.write_plugin("../escape", recording_plugin("escape")); },
                    "not a plugin name"},
        FailureCase{"folder_entry_is_no_file", "dir",
                    [](PluginFixture& f) { ::mkdir((f.m_folder + "/dir.app").c_str(), 0755); }, "not a regular file"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The folder is checked as each file is: one that others may write refuses every plugin in it.
TEST_F(PluginTest, RefusesEveryPluginOfAFolderOthersMayWrite) {
    write_plugin("a", recording_plugin("a"));
    ::chmod(m_folder.c_str(), 0777);
    m_host->load_plugins(enabling("a 1"));
    ASSERT_EQ(lines_of("PLUGINS").size(), 1u);
    EXPECT_EQ(lines_of("PLUGINS")[0], "Not loaded a: plugin folder " + m_folder + ": writable by group or others");
    EXPECT_TRUE(m_host->loaded().empty());
}

// A value that is no boolean ends the loading at its field, and says so.
TEST_F(PluginTest, ANonBooleanValueEndsTheLoadingAtItsField) {
    for (const char* name : {"a", "b", "c"}) write_plugin(name, recording_plugin(name));
    m_host->load_plugins(enabling("a 1 b maybe c 1"));
    EXPECT_EQ(m_host->loaded(), std::vector<std::string>{"a"});
    const auto lines = lines_of("PLUGINS");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("Not loaded b nor the plugins after it: expected boolean value but got \"maybe\"", 0), 0u) << lines[1];
}

// Every load starts afresh: disabled plugins are gone, the others' namespace state is new.
TEST_F(PluginTest, AReloadUnloadsAllFirst) {
    write_plugin("a", recording_plugin("a") + "variable count 0\nproc bump {} { variable count; incr count }\n");
    write_plugin("b", recording_plugin("b"));
    m_host->load_plugins(enabling("a 1 b 1"));
    EXPECT_EQ(eval("::plugins::a::bump; ::plugins::a::bump"), "2");

    m_host->load_plugins(enabling("a 1 b 0"));
    EXPECT_EQ(eval("namespace children ::plugins"), "::plugins::a");
    EXPECT_EQ(eval("::plugins::a::bump"), "1");
    EXPECT_EQ(lines_of("PLUGINS"), (std::vector<std::string>{"Loaded a", "Loaded b", "Loaded a"}));

    m_host->load_plugins({});
    EXPECT_EQ(eval("namespace exists ::plugins"), "0");
}

TEST_F(PluginTest, EveryLoadedPluginSeesEveryRecordInLoadOrder) {
    write_plugin("first", recording_plugin("first") + "proc keys {} { variable last; return [dict keys $last] }\n"
                          "rename incoming_sms recorded_sms\n"
                          "proc incoming_sms {record} { variable last $record; recorded_sms $record }\n");
    write_plugin("second", recording_plugin("second"));
    m_host->load_plugins(enabling("second 1 first 1"));

    IncomingRecord modem = record("+4712345678", "Hello {world} [exit] $x");
    modem.set("type", "SMS-DELIVER");
    m_host->incoming_sms(modem);
    m_host->incoming_sms(record("+4798765432", "again"));

    EXPECT_EQ(eval("set ::calls"), "second first second first");
    EXPECT_EQ(eval("set ::plugins::first::seen"), "+4712345678 +4798765432");
    EXPECT_EQ(eval("::plugins::first::keys"), "text peer timestamp smsc");
    EXPECT_EQ(eval("dict get $::plugins::first::last text"), "again");
    EXPECT_EQ(eval("set ::plugins::second::seen"), "+4712345678 +4798765432");
}

// A hook that raises, or a plugin without one, costs one PLUGINS line per message; the next plugin is
// still called.
TEST_F(PluginTest, AFailingHookIsLoggedAndTheNextPluginStillRuns) {
    write_plugin("fails", "proc incoming_sms {record} { error \"cannot handle [dict get $record text]\" }\n");
    write_plugin("silent", "set x 1\n");
    write_plugin("good", recording_plugin("good"));
    m_host->load_plugins(enabling("fails 1 silent 1 good 1"));
    m_lines.clear();

    m_host->incoming_sms(record("+4711", "one"));
    m_host->incoming_sms(record("+4711", "two"));
    EXPECT_EQ(lines_of("PLUGINS"), (std::vector<std::string>{
                                       "Error in plugin fails: cannot handle one",
                                       "Error in plugin silent: invalid command name \"::plugins::silent::incoming_sms\"",
                                       "Error in plugin fails: cannot handle two",
                                       "Error in plugin silent: invalid command name \"::plugins::silent::incoming_sms\"",
                                   }));
    EXPECT_EQ(eval("set ::calls"), "good good");
}

TEST_F(PluginTest, PluginsLogAndSendThroughTheServiceCommands) {
    write_plugin("answer",
                 "proc incoming_sms {record} {\n"
                 "    LOG PLUGINS \"answering [dict get $record peer]: ø\"\n"
                 "    push_sms [dict get $record peer] \"Got: [dict get $record text]\" -alert 1\n"
                 "}\n"
                 "proc bad {} { push_sms +4711 text -alert sometimes }\n");
    m_host->load_plugins(enabling("answer 1"));
    m_host->incoming_sms(record("+4712345678", "Hi [there]"));

    EXPECT_TRUE(logged("PLUGINS|answering +4712345678: ø"));
    ASSERT_EQ(m_pushed.size(), 1u);
    EXPECT_EQ(m_pushed[0].recipient, "+4712345678");
    EXPECT_EQ(m_pushed[0].text, "Got: Hi [there]");
    EXPECT_TRUE(m_pushed[0].alert);

    auto refused = m_host->evaluate("::plugins::answer::bad");
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("expected boolean value"), std::string::npos) << refused.error();
    EXPECT_FALSE(m_host->evaluate("push_sms +4711").ok());
    EXPECT_EQ(m_pushed.size(), 1u);
}

// The README's sample plugin loads and does what its comment says.
TEST_F(PluginTest, TheSamplePluginCountsAndAnswers) {
    write_plugin("count", test::read_text_file(test::source_dir() + "/samples/count.app"));
    m_host->load_plugins(enabling("count 1"));
    ASSERT_EQ(m_host->loaded(), std::vector<std::string>{"count"}) << testing::PrintToString(m_lines);
    m_host->incoming_sms(record("+4711", "hello"));
    m_host->incoming_sms(record("+4722", "hi"));
    m_host->incoming_sms(record("+4711", " count "));
    ASSERT_EQ(m_pushed.size(), 1u);
    EXPECT_EQ(m_pushed[0].recipient, "+4711");
    EXPECT_EQ(m_pushed[0].text, "You sent 2 messages since the service last loaded its rules.");
    EXPECT_EQ(eval("llength [after info]"), "1");
    EXPECT_EQ(eval("::plugins::count::log_summary"), "");
    EXPECT_TRUE(logged("PLUGINS|count: 3 messages from 2 senders"));
}

} // namespace
} // namespace dovrel::plugins
