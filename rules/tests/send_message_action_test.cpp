// Send message: numbers become SMS requests (after the step, through push_sms); other targets
// cannot be reached on this system and fail the action.

#include "rules/actions/send_message_action.h"
#include "rules/tests/actions_fixture.h"

namespace dovrel::rules::test {
namespace {

struct SendRow {
    const char* name;
    tcl::DictEntries params;
    std::vector<std::string> requests;  // list forms queued for the COMM thread
    bool fails;
};

class SendMessageTable : public ActionsFixture, public testing::WithParamInterface<SendRow> {};

TEST_P(SendMessageTable, QueuesTheRequests) {
    const SendRow& row = GetParam();
    auto v = vars({{"Sender", "+123"}, {"Message", "He said \"hi\""}, {"SC", "+4917"}});
    auto result = run("rcpt", row.params, v);
    EXPECT_EQ(result.ok(), !row.fails);
    settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_sent, row.requests);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, SendMessageTable,
    testing::Values(
        // The edge case named with the action: two numbers queued, the two names not reachable.
        SendRow{"NumbersAndNames",
                {{"edit:send_to", "+123 4567 PC-FRONT +12a"}, {"edit:msg", "hello"}, {"edit:send_via", ""},
                 {"edit:flash", "0"}},
                {"+123 hello", "4567 hello"},
                true},
        SendRow{"ValuesInsertedUnchanged",
                {{"edit:send_to", "[%Sender%]"}, {"edit:msg", "{line one} {[%Message%]}"},
                 {"edit:send_via", "[%SC%]"}, {"edit:flash", "1"}},
                {"+123 {line one\nHe said \"hi\"} -alert 1 -sca +4917"},
                false},
        SendRow{"EmptyFlashIsNoFlash",
                {{"edit:send_to", "555"}, {"edit:msg", "x"}, {"edit:flash", ""}},
                {"555 x"},
                false},
        SendRow{"UndefinedVariableSkips",
                {{"edit:send_to", "[%Nobody%]"}, {"edit:msg", "x"}, {"edit:flash", "0"}},
                {},
                false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ActionsFixture, NetworkNameErrorNamesTheTargets) {
    auto v = vars({});
    auto result = run("rcpt", {{"edit:send_to", "PC-FRONT"}, {"edit:msg", "x"}, {"edit:flash", "0"}}, v);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Network messages are not supported on this system; not sent to PC-FRONT");
    auto skipped = run("rcpt", {{"edit:send_to", "[%X%]"}, {"edit:msg", "x"}}, v);
    ASSERT_TRUE(skipped);
    EXPECT_EQ(*skipped, ActionOutcome::Skipped);
    EXPECT_TRUE(logged("ACTION-ERROR|Undefined variable: [%X%]"));
}

// Guards against a Send message action that quietly did nothing: a Send-to list that is empty
// (as written, or after substitution) sends nothing, and the log says why.
struct EmptyTargetsRow {
    const char* name;
    const char* send_to;
};

class SendToNobody : public ActionsFixture, public testing::WithParamInterface<EmptyTargetsRow> {};

TEST_P(SendToNobody, SendsNothingAndSaysWhy) {
    auto v = vars({{"Sender", ""}});
    auto result = run("rcpt", {{"edit:send_to", GetParam().send_to}, {"edit:msg", "x"}, {"edit:flash", "0"}}, v);
    ASSERT_TRUE(result) << result.error();
    settle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_sent.empty());
    EXPECT_TRUE(logged("ACTION|  Nothing sent: the Send to list is empty"));
}

INSTANTIATE_TEST_SUITE_P(Targets, SendToNobody,
                         testing::Values(EmptyTargetsRow{"Empty", ""},                  // send_to {}
                                         EmptyTargetsRow{"Blanks", "  "},               // blanks only
                                         EmptyTargetsRow{"EmptySender", "[%Sender%]"}), // an answer to a sender without a number
                         [](const auto& info) { return std::string(info.param.name); });

// Guards the error of a number without digits: send_to {+} (or "+[%Sender%]" with an empty sender)
// was taken for a computer name, and the log said "Network messages are not supported on this
// system" for what is a number with no digit. The numbers beside it are still queued.
struct NoDigitRow {
    const char* name;
    const char* send_to;
    std::vector<std::string> requests;
    std::string error;
};

void PrintTo(const NoDigitRow& row, std::ostream* out) { *out << row.name; }

class NumberWithoutDigits : public ActionsFixture, public testing::WithParamInterface<NoDigitRow> {};

TEST_P(NumberWithoutDigits, IsRefusedAsABadNumber) {
    const NoDigitRow& row = GetParam();
    auto v = vars({{"Sender", ""}});
    auto result = run("rcpt", {{"edit:send_to", row.send_to}, {"edit:msg", "x"}, {"edit:flash", "0"}}, v);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), row.error);
    settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_sent, row.requests);
}

const std::string kNoDigits = "A number needs digits after its \"+\"; not sent to ";

INSTANTIATE_TEST_SUITE_P(
    Targets, NumberWithoutDigits,
    testing::Values(NoDigitRow{"PlusAlone", "{+}", {}, kNoDigits + "+"},  // the report
                    NoDigitRow{"PlusBeforeAnEmptySender", "+[%Sender%]", {}, kNoDigits + "+"},
                    NoDigitRow{"PlusBeforeLetters", "+abc", {}, kNoDigits + "+abc"},
                    NoDigitRow{"BesideANumber", "+123 + 4567", {"+123 x", "4567 x"}, kNoDigits + "+"},
                    NoDigitRow{"BesideAName", "PC-FRONT +",  {},
                               "Network messages are not supported on this system; not sent to PC-FRONT. " + kNoDigits + "+"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace dovrel::rules::test

namespace dovrel::rules::test {
namespace {

TEST(StandardActions, EveryTypeOfTheEditorHasAHandler) {
    ActionRegistry registry;
    register_standard_actions(registry);
    for (const char* code : {"sql", "sop", "delay", "mark", "goto", "expr", "http", "exec", "rcpt", "store", "sendmail"}) {
        EXPECT_NE(registry.find(code), nullptr) << code;
    }
}

} // namespace
} // namespace dovrel::rules::test
