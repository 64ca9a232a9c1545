/*
 * Tests how the rule engine runs an incoming SMS through the action table, judged by the lines it
 * logs under topics such as STATUS, SMS-IN, ACTION and ACTION-ERROR. Each test sets the table
 * through the fixture, feeds a message to incoming_sms, calls settle, and compares the logged
 * lines. The cases cover the opening variable listing, one-step-at-a-time scheduling, conditions,
 * errors stored in ERROR, notes on changed variables, nofurther, goto, delay, cancellation,
 * outgoing SMS and the plugins hook.
 */
#include "engine_fixture.h"

#include <QMetaObject>

namespace dovrel::rules {
namespace {

using test::make_action;
using test::make_message;
using Lines = std::vector<std::string>;

class RuleEngineTest : public test::EngineFixture {};

// With no actions, the message is logged twice, as status and as incoming. Then one Beginning line
// lists every variable, and the end line follows. All ten word# slots are listed even when empty,
// and word#1-end holds everything after the first word.
TEST_F(RuleEngineTest, EmptyTableLogsArrivalAndEnd) {
    m_engine->incoming_sms(make_message("hi there"));
    settle();
    ASSERT_EQ(m_lines.size(), 4u);
    EXPECT_EQ(m_lines[0], "STATUS|From +49: hi there");
    EXPECT_EQ(m_lines[1], "SMS-IN|From +49: hi there");
    EXPECT_EQ(m_lines[2],
              "ACTION|Beginning with Sender = +49; Message = hi there; Timestamp = 26/01/02 10:00:00; "
              "SenderSMSC = +4917; Now = 2026/01/02 10:00:01; word#0 = hi; word#1 = there; word#2 = ; word#3 = ; "
              "word#4 = ; word#5 = ; word#6 = ; word#7 = ; word#8 = ; word#9 = ; word#1-end = there; ");
    EXPECT_EQ(m_lines[3], "ACTION|---All requested actions are taken---");
}

// A 30-character message shows as its first 21 characters plus a note of the 9 left out, since 21
// + 9 = 30.
TEST_F(RuleEngineTest, BeginningLineShortensValues) {
    m_engine->incoming_sms(make_message(std::string(30, 'x')));
    settle();
    EXPECT_NE(m_lines[2].find("Message = " + std::string(21, 'x') + "...[9 more chars]; "), std::string::npos);
}

// Both messages are queued before either run starts, so the two runs alternate step by step. Each
// action line appears twice in a row, once per run, and both end lines come last.
TEST_F(RuleEngineTest, ConcurrentRunsInterleaveOneStepAtATime) {
    set_actions({make_action("mark", {{"edit:mark", "a"}}, "one"), make_action("mark", {}, "two"),
                 make_action("mark", {}, "three")});
    // Two records queued to the thread together, as the main thread's messages arrive.
    QMetaObject::invokeMethod(m_engine.get(), [this] { m_engine->incoming_sms(make_message("first", "A")); },
                              Qt::QueuedConnection);
    QMetaObject::invokeMethod(m_engine.get(), [this] { m_engine->incoming_sms(make_message("second", "B")); },
                              Qt::QueuedConnection);
    settle();
    EXPECT_EQ(action_lines(), (Lines{"ACTION|[1]: one", "ACTION|[1]: one", "ACTION|[2]: two", "ACTION|[2]: two",
                                     "ACTION|[3]: three", "ACTION|[3]: three",
                                     "ACTION|---All requested actions are taken---",
                                     "ACTION|---All requested actions are taken---"}));
}

// incoming_sms runs only the first step itself and leaves the run pending. After settle, the
// second step and the end line follow, making three lines in all.
TEST_F(RuleEngineTest, StepsAreIdleTasksNotOneLongCall) {
    set_actions({make_action("mark"), make_action("mark")});
    m_engine->incoming_sms(make_message("x"));
    // Only the first step ran inside the call.
    EXPECT_EQ(action_lines(), (Lines{"ACTION|[1]: mark"}));
    EXPECT_EQ(m_engine->pending_count(), 1u);
    settle();
    EXPECT_EQ(action_lines().size(), 3u);
}

// The three conditions on Sender are one that fails, one with an unknown operator, and one that
// holds. The unknown operator logs a matching error and is then treated as false, so that action
// is skipped too. The holding one logs only its header.
TEST_F(RuleEngineTest, FalseConditionSkipsAndErrorIsLogged) {
    set_actions({make_action("mark", {{"edit:condvar", "Sender"}, {"edit:matchop", "is exactly"},
                                      {"edit:matchval", "nobody"}}),
                 make_action("mark", {{"edit:condvar", "Sender"}, {"edit:matchop", "resembles"}}),
                 make_action("mark", {{"edit:condvar", "Sender"}, {"edit:matchop", "is exactly"},
                                      {"edit:matchval", "+49"}})});
    m_engine->incoming_sms(make_message("x"));
    settle();
    EXPECT_EQ(action_lines(), (Lines{"ACTION|[1]: mark", "ACTION|  Skipped due to the condition being false",
                                     "ACTION|[2]: mark",
                                     "ACTION-ERROR|Error when matching: unknown match operator \"resembles\"",
                                     "ACTION|  Skipped due to the condition being false", "ACTION|[3]: mark",
                                     "ACTION|---All requested actions are taken---"}));
}

// A failing action logs an Action Error and the run continues. An unknown type reports that no
// process_ command of that name exists. ERROR keeps the latest error, which both the third
// action's condition and its expression read.
TEST_F(RuleEngineTest, ActionErrorIsStoredAndTheRunGoesOn) {
    set_actions({make_action("fail"), make_action("nosuchtype"),
                 make_action("expr", {{"edit:varname", "seen"}, {"edit:expr", "[%ERROR%]"},
                                      {"edit:condvar", "ERROR"}, {"edit:matchop", "contains"},
                                      {"edit:matchval", "process_"}})});
    m_engine->incoming_sms(make_message("x"));
    settle();
    EXPECT_EQ(action_lines(),
              (Lines{"ACTION|[1]: fail", "ACTION-ERROR|  Action Error: it broke", "ACTION|[2]: nosuchtype",
                     "ACTION-ERROR|  Action Error: invalid command name \"process_nosuchtype\"", "ACTION|[3]: expr",
                     "ACTION|  Introduced [%seen%] = invalid command name \"process_nosuchtype\"",
                     "ACTION|---All requested actions are taken---"}));
}

// Only changes are logged. A first assignment logs Introduced, assigning the same 42 again logs
// nothing, and overwriting an existing variable such as Sender logs Made. The braces keep [%n%] as
// literal text, and the broken expression is an action error. That gives 8 lines: four headers,
// Introduced, Made, the error and the end line.
TEST_F(RuleEngineTest, ChangedVariablesAreLogged) {
    set_actions({make_action("expr", {{"edit:varname", "n"}, {"edit:expr", "6*7"}}),
                 make_action("expr", {{"edit:varname", "n"}, {"edit:expr", "[%n%]"}}),
                 make_action("expr", {{"edit:varname", "Sender"}, {"edit:expr", "{[%n%]}"}}),
                 make_action("expr", {{"edit:varname", "n"}, {"edit:expr", "1 +"}})});
    m_engine->incoming_sms(make_message("x"));
    settle();
    Lines lines = action_lines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1], "ACTION|  Introduced [%n%] = 42");
    EXPECT_EQ(lines[2], "ACTION|[2]: expr");  // same value: nothing logged
    EXPECT_EQ(lines[4], "ACTION|  Made [%Sender%] = [%n%]");
    EXPECT_EQ(lines[6].rfind("ACTION-ERROR|  Action Error: ", 0), 0u);
}

// The skip action's nofurther flag does not stop the run. The mark's flag does, and the
// cancellation note replaces the end line.
TEST_F(RuleEngineTest, NoFurtherEndsTheRunOnlyWhenDone) {
    set_actions({make_action("skip", {{"edit:nofurther", "1"}}), make_action("mark", {{"edit:nofurther", "yes"}}),
                 make_action("mark")});
    m_engine->incoming_sms(make_message("x"));
    settle();
    EXPECT_EQ(action_lines(), (Lines{"ACTION|[1]: skip", "ACTION|[2]: mark",
                                     "ACTION|Further processing cancelled as requested"}));
}

// Goto trims its label and compares it without case, so " mylabel " reaches MyLabel at action 3
// and passes over the failing action 2. The target's own condition still applies, and the run goes
// on with action 4.
TEST_F(RuleEngineTest, GotoFindsMarkWithoutCaseAndRunsIt) {
    set_actions({make_action("goto", {{"edit:mark", " mylabel "}}), make_action("fail"),
                 make_action("mark", {{"edit:mark", "MyLabel"}, {"edit:condvar", "Sender"},
                                      {"edit:matchop", "contains"}, {"edit:matchval", "nobody"}}),
                 make_action("mark", {{"edit:mark", "after"}})});
    m_engine->incoming_sms(make_message("x"));
    settle();
    EXPECT_EQ(action_lines(), (Lines{"ACTION|[1]: goto", "ACTION|[3]: mark",
                                     "ACTION|  Skipped due to the condition being false", "ACTION|[4]: mark",
                                     "ACTION|---All requested actions are taken---"}));
}

// The label is expanded first: word#1 of "jump  Away" is Away despite the double blank. No mark
// has that name, so a FATAL line ends the run, and neither the next action nor an end line
// appears.
TEST_F(RuleEngineTest, GotoNowhereEndsTheRun) {
    set_actions({make_action("goto", {{"edit:mark", "[%word#1%]"}, {"edit:nofurther", "1"}}), make_action("mark")});
    m_engine->incoming_sms(make_message("jump  Away"));
    settle();
    EXPECT_EQ(action_lines(), (Lines{"ACTION|[1]: goto", "ACTION-ERROR|FATAL: GoTo nowhere, i.e. Away"}));
}

// The delay is taken from word#1, which is 5. Right after incoming_sms the run is still pending on
// its timer, and after settle the next action and the end line follow.
TEST_F(RuleEngineTest, DelayContinuesAfterTheTimer) {
    set_actions({make_action("delay", {{"edit:delay", "[%word#1%]"}}), make_action("mark")});
    m_engine->incoming_sms(make_message("wait 5"));
    EXPECT_EQ(m_engine->pending_count(), 1u);
    settle();
    EXPECT_EQ(action_lines(), (Lines{"ACTION|[1]: delay", "ACTION|[2]: mark",
                                     "ACTION|---All requested actions are taken---"}));
}

// One delay case: the name given to the generated test, the delay text, and the expected error
// text.
struct DelayRow {
    const char* name;
    const char* delay;
    const char* error;  // "" = accepted
};

class DelayValues : public test::EngineFixture, public testing::WithParamInterface<DelayRow> {};

// Integers in Tcl's syntax with surrounding white space; anything else is a bad delay.
INSTANTIATE_TEST_SUITE_P(Values, DelayValues,
                         testing::Values(DelayRow{"plain", "2", ""}, DelayRow{"blanks_around", " 3 ", ""},
                                         DelayRow{"hex", "0x2", ""}, DelayRow{"negative", "-5", ""},
                                         DelayRow{"word", "x", "Bad delay: x"}, DelayRow{"empty", "", "Bad delay: "},
                                         DelayRow{"fraction", "1.5", "Bad delay: 1.5"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An accepted delay lets the second action run, so lines[1] is its header; a refused delay puts
// the action error there instead.
TEST_P(DelayValues, AreCheckedAsIntegers) {
    set_actions({make_action("delay", {{"edit:delay", GetParam().delay}}), make_action("mark")});
    m_engine->incoming_sms(make_message("x"));
    settle();
    Lines lines = action_lines();
    ASSERT_GE(lines.size(), 2u);
    if (std::string(GetParam().error).empty()) {
        EXPECT_EQ(lines[1], "ACTION|[2]: mark");
    } else {
        EXPECT_EQ(lines[1], std::string("ACTION-ERROR|  Action Error: ") + GetParam().error);
    }
}

// Two runs are left pending. One waits on a 100000 delay, with set_second given 1000 ms. The other
// loops between a mark and a goto, using the table set just before its message.
TEST_F(RuleEngineTest, CancelEndsEveryRunInProgress) {
    set_actions({make_action("delay", {{"edit:delay", "100000"}}), make_action("mark")});
    m_engine->set_second(std::chrono::milliseconds(1000));
    m_engine->incoming_sms(make_message("a"));
    set_actions({make_action("mark", {{"edit:mark", "loop"}}), make_action("goto", {{"edit:mark", "loop"}})});
    m_engine->incoming_sms(make_message("b"));
    EXPECT_EQ(m_engine->pending_count(), 2u);
    auto generation = m_engine->generation();
    m_engine->cancel_all();
    EXPECT_EQ(m_engine->pending_count(), 0u);
    EXPECT_NE(m_engine->generation(), generation);
    size_t before = m_lines.size();
    // Two rounds of event processing give any queued step of a cancelled run a chance to run, and
    // none of them logs a line.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_lines.size(), before);
}

// The send action only queues the SMS: nothing goes out during incoming_sms. After settle, one SMS
// to the sender +4911 is recorded.
TEST_F(RuleEngineTest, PushSmsGoesOutAtTheNextIdleMoment) {
    set_actions({make_action("send")});
    m_engine->incoming_sms(make_message("x", "+4911"));
    EXPECT_TRUE(m_sent.empty());
    settle();
    EXPECT_EQ(m_sent, (Lines{"+4911 ok"}));
}

// The hook reads the text and then writes through the const reference with const_cast. The logged
// STATUS line still shows the original text, so the hook's change does not reach what the engine
// logs.
TEST_F(RuleEngineTest, PluginsSeeACopyFirst) {
    std::vector<std::string> seen;
    RuleEngineServices services;
    services.log = [this](const std::string& topic, const std::string& text) { m_lines.push_back(topic + "|" + text); };
    services.plugins = [&](const IncomingRecord& record) {
        seen.push_back(record.get("text"));
        const_cast<IncomingRecord&>(record).set("text", "changed");
    };
    // A separate engine with no actions and only a log and a plugins hook; the fixture's engine
    // plays no part.
    RuleEngine engine(std::move(services), ActionRegistry{});
    engine.incoming_sms(make_message("original"));
    EXPECT_EQ(seen, (Lines{"original"}));
    EXPECT_EQ(m_lines[0], "STATUS|From +49: original");
}

} // namespace
} // namespace dovrel::rules
