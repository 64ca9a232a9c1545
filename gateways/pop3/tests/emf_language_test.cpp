// The e-mail format definition language: one table of definition files x mails. Where a row's
// expectation rests on Tcl's regular expressions or list rules, its oracle script computes the same
// expectation in tclsh8.6, so that the literal in the row is Tcl's answer and not ours.

#include "gateways/pop3/emf_interpreter.h"
#include "runtime/tcl_values.h"
#include "testsupport/scratch_env.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <fstream>

namespace dovrel::pop3 {
namespace {

// One case of the table: the definitions are loaded, the mail is translated, and both the
// rendering and the log lines are compared.
struct LanguageRow {
    const char* name;
    const char* origin;       // where the case comes from
    const char* definitions;  // the definitions file
    MailVariables mail;
    const char* expected;     // render() of the translation
    // Each entry has the form topic|text, as the test's log function joins them.
    std::vector<std::string> expected_log;
    // The script runs after run_oracle has set the mail variables as Tcl variables, and it must
    // print exactly expected.
    const char* oracle;       // tclsh script printing `expected` from the mail variables; "" = none
};

// All rows share the same sender and recipient; only body, subject and attachments vary. An empty
// subject stays an empty string instead of becoming the list form of one empty element, just like
// a mail without a Subject header.
MailVariables mail_with(std::string body, std::string subject = "", tcl::DictEntries attachment = {}) {
    MailVariables mail;
    mail.from_localpart = "gw";
    mail.from_address = "gw@sms.example";
    mail.from = tcl::merge_list({"SMS Gateway <gw@sms.example>"});
    mail.subject = subject.empty() ? std::string() : tcl::merge_list({subject});
    mail.body = std::move(body);
    mail.to = tcl::merge_list({"inbox@example.org"});
    mail.to_address = "inbox@example.org";
    mail.to_localpart = "inbox";
    mail.attachment = std::move(attachment);
    return mail;
}

// "" for no gate; else the gate (" mmsgs" for a collected list), then one line per message.
std::string render(const std::optional<EmfTranslation>& translation) {
    // For example, gate "prov" with one message from "+4912345", text "Hello there" and no
    // timestamp renders as "prov\n+4912345 | Hello there". The same gate collecting messages would
    // start with "prov mmsgs".
    if (!translation) return "";
    std::string text = translation->gate + (translation->multiple ? " mmsgs" : "");
    for (const auto& message : translation->messages) {
        text += "\n" + message.sender + " | " + message.text;
        if (message.timestamp) text += " @ " + *message.timestamp;
    }
    return text;
}

std::string run_oracle(const MailVariables& mail, const std::string& script) {
    std::string prelude;
    // Each variable becomes a Tcl set with its value quoted as one list element, so the script
    // sees the same strings as the interpreter. attachment is loaded with array set because gates
    // read it as an array.
    for (const auto& [name, value] : mail.entries()) {
        prelude += name == "attachment" ? "array set attachment " + tcl::quote_element(value) + "\n"
                                        : "set " + name + " " + tcl::quote_element(value) + "\n";
    }
    // The prelude and the row's script go into a file in a scratch directory, which tclsh8.6 then
    // runs.
    const std::string path = test::make_scratch_subdir("oracle") + "/oracle.tcl";
    std::ofstream(path) << prelude << script << "\n";
    QProcess tclsh;
    tclsh.start("tclsh8.6", {QString::fromStdString(path)});
    // A tclsh that hangs yields a marker string, which fails the comparison.
    if (!tclsh.waitForFinished(20000)) return "<tclsh8.6 did not finish>";
    // Standard error is appended, so a Tcl error shows up in the failed comparison instead of as
    // empty output.
    std::string out = tclsh.readAllStandardOutput().toStdString() + tclsh.readAllStandardError().toStdString();
    // Only the single newline that puts adds at the end is dropped.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

class LanguageTable : public testing::TestWithParam<LanguageRow> {};

TEST_P(LanguageTable, TranslatesAsTclWould) {
    const LanguageRow& row = GetParam();
    std::vector<std::string> log;
    // Log lines are collected as topic|text so they can be compared with expected_log.
    EmfInterpreter emf([&](const std::string& topic, const std::string& text) { log.push_back(topic + "|" + text); });
    // A row's definitions must load without error; faulty files have their own test below.
    ASSERT_TRUE(emf.rebuild(row.definitions).ok());
    auto translation = emf.translate(row.mail);
    ASSERT_TRUE(translation.ok()) << translation.error();
    EXPECT_EQ(render(*translation), row.expected);
    EXPECT_EQ(log, row.expected_log);
    // Rows with an empty oracle rest on their literal alone.
    if (*row.oracle != '\0') {
        EXPECT_EQ(run_oracle(row.mail, row.oracle), row.expected) << "the row's expectation is not what tclsh8.6 says";
    }
}

// The rows cover gate order, match and multimatch, timestamps, MMSGS, clear, empty groups, the
// list form of subject, the attachment array, the rule that mail text is never evaluated, debug
// tracing and LOG. The last row has no accepting gate and renders as an empty string.
const LanguageRow language_rows[] = {
    {"single_match_both_term_forms", "a provider writing 'From: <number>' in the first body line",
     "gate prov { match $body {From: (\\+?\\d+)\\n(.*)} 1:Sender 2=Message }",
     mail_with("From: +4912345\nHello there\nsecond line"),
     "prov\n+4912345 | Hello there\nsecond line", {},
     "regexp {From: (\\+?\\d+)\\n(.*)} $body -> s m; puts \"prov\\n$s | $m\""},
    {"first_of_two_matching_gates_wins", "two gates accepting the same mail",
     "gate first { set Sender $from_localpart; set Message $body }\ngate second { set Sender x; set Message y }",
     mail_with("text"), "first\ngw | text", {}, ""},
    {"sender_without_message_yields_nothing", "a gate forgetting Message",
     "gate half { set Sender a }\ngate whole { set Sender b; set Message c }", mail_with("t"), "whole\nb | c", {}, ""},
    {"failing_match_skips_to_next_gate", "a gate for another provider's format",
     "gate other { match $body {^SMS from (\\d+)} 1:Sender; set Message x }\ngate mine { match $body {^(\\d+)} 1:Sender 0:Message }",
     mail_with("0171 says hi"), "mine\n0171 | 0171", {}, "regexp {^(\\d+)} $body m s; puts \"mine\\n$s | $m\""},
    {"multimatch_three_lines_commit_each", "a digest mail with one message per line",
     "gate digest { multimatch $body {^(\\d+): (.*)$} 1:Sender 2:Message { commit } }",
     mail_with("111: one\n222: two words\n333: three\n"), "digest mmsgs\n111 | one\n222 | two words\n333 | three", {},
     "puts {digest mmsgs}; foreach {- s m} [regexp -all -inline -line {^(\\d+): (.*)$} $body] { puts \"$s | $m\" }"},
    {"multimatch_is_line_sensitive", "'.' and brackets stop at a line feed, ^ $ at every line",
     "gate lines { multimatch $body {^(.)[^x]*$} 1:Sender 0:Message { commit } }", mail_with("ab\ncd"),
     "lines mmsgs\na | ab\nc | cd", {},
     "puts {lines mmsgs}; foreach {m s} [regexp -all -inline -line {^(.)[^x]*$} $body] { puts \"$s | $m\" }"},
    {"commit_carries_timestamp", "a provider giving each message's time",
     "gate stamped { multimatch $body {^(\\S+) (\\S+) (.*)$} 1:Timestamp 2:Sender 3:Message { commit } }",
     mail_with("2024/01/02 +49 hi\n"), "stamped mmsgs\n+49 | hi @ 2024/01/02", {}, ""},
    {"single_message_timestamp_not_passed", "Timestamp outside MMSGS is dropped",
     "gate single { set Sender s; set Message m; set Timestamp t }", mail_with(""), "single\ns | m", {}, ""},
    {"empty_mmsgs_wins_with_no_message", "a gate that swallows notification mails",
     "gate swallow { set MMSGS {} }\ngate later { set Sender a; set Message b }", mail_with("x"), "swallow mmsgs", {}, ""},
    {"clear_discards_earlier_gates", "a file that starts over in the middle",
     "gate early { set Sender a; set Message b }\nclear\ngate late { set Sender c; set Message d }", mail_with(""),
     "late\nc | d", {}, ""},
    {"group_not_taking_part_is_empty", "alternation where the first group does not match",
     "gate alt { match $body {(a)|(b)} 1:Sender 2:Message; prepend none: Sender }", mail_with("b"), "alt\nnone: | b", {},
     "set m [regexp -inline {(a)|(b)} $body]; puts \"alt\\nnone:[lindex $m 1] | [lindex $m 2]\""},
    {"number_beyond_groups_is_empty", "a term naming a group the expression lacks",
     "gate beyond { match $body {(\\w+)} 1:Sender 5:Message }", mail_with("word"), "beyond\nword | ", {}, ""},
    {"trim_and_prepend", "a provider padding the number and dropping the plus",
     "gate pad { match $body {N:(.*);T:(.*)} 1:Sender 2:Message; trim Sender; trim Message; prepend + Sender }",
     mail_with("N:  4930 ;T: hello  "), "pad\n+4930 | hello", {},
     "regexp {N:(.*);T:(.*)} $body -> s m; puts \"pad\\n+[string trim $s] | [string trim $m]\""},
    {"subject_is_a_list", "a subject with blanks arrives braced, as a one-element list",
     "gate subj { set Sender [llength $subject]; set Message [lindex $subject 0] }", mail_with("", "SMS from 0171"),
     "subj\n1 | SMS from 0171", {}, "puts \"subj\\n[llength $subject] | [lindex $subject 0]\""},
    {"attachment_array", "a mail with an image before its text part",
     "gate pic { if {[info exists attachment(image/png)]} { set Sender pic; set Message $attachment(image/png) } }",
     mail_with("", "", {{"image/png", "part 1"}}), "pic\npic | part 1", {}, ""},
    {"mail_values_are_never_script", "a body holding command substitution",
     "gate echo { match $body {(.*)} 1:Message; set Sender $from_address }", mail_with("[LOG X pwned] $::tracing"),
     "echo\ngw@sms.example | [LOG X pwned] $::tracing", {}, ""},
    {"debug_traces_only_its_gate", "tracing switched on in the first gate, off again in the second",
     "gate traced { debug; match $body {(\\d+)} 1:Sender; trim Sender; match $body {zzz} }\n"
     "gate quiet { match $body {(\\d+)} 1:Sender 0:Message }",
     mail_with("n 42"), "quiet\n42 | 42",
     {"POP3|DEBUG: enabled for traced", "POP3|DEBUG: match ... against (\\d+): Sender <- 42",
      "POP3|DEBUG: trim Sender : result 42", "POP3|DEBUG: match ... against zzz: failed"},
     ""},
    {"multimatch_traces_matches", "tracing of a multimatch",
     "gate m { debug; dlog hello; multimatch $body {(\\d)} 1:Sender { set Message x; commit } }", mail_with("1 2"),
     "m mmsgs\n1 | x\n2 | x",
     {"POP3|DEBUG: enabled for m", "POP3|DEBUG: hello", "POP3|DEBUG: matches = 1 1 2 2",
      "POP3|DEBUG: multimatch ... against (\\d): Sender <- 1", "POP3|DEBUG: multimatch ... against (\\d): Sender <- 2"},
     ""},
    {"log_in_gate", "a gate writing its own log line", "gate l { LOG POP3 {seen it}; set Sender a; set Message b }",
     mail_with(""), "l\na | b", {"POP3|seen it"}, ""},
    {"no_gate_accepts", "a mail no provider wrote", "gate a { match $body {^never$} }", mail_with("x"), "", {}, ""},
};

// Each test is named after its row's name field, so these names must be unique.
INSTANTIATE_TEST_SUITE_P(Emf, LanguageTable, testing::ValuesIn(language_rows),
                         [](const testing::TestParamInfo<LanguageRow>& info) { return std::string(info.param.name); });

// A faulty file keeps the gates defined before its error, reports the error with its line, and LOG
// works all the same (it exists before the file runs).
TEST(EmfInterpreter, FaultyFileKeepsEarlierGatesAndLog) {
    std::vector<std::string> log;
    EmfInterpreter emf([&](const std::string& topic, const std::string& text) { log.push_back(topic + "|" + text); });
    auto status = emf.rebuild("LOG POP3 loading\ngate a { LOG POP3 tried; set Sender s; set Message m }\nnosuchcommand\ngate b {}");
    ASSERT_FALSE(status.ok());
    // The error names both the failing command and its line.
    EXPECT_NE(status.error().find("nosuchcommand"), std::string::npos);
    EXPECT_NE(status.error().find("line 3"), std::string::npos);
    auto translation = emf.translate(mail_with(""));
    ASSERT_TRUE(translation.ok());
    // Gate a, defined before the error, still accepts the mail.
    EXPECT_EQ(render(*translation), "a\ns | m");
    // LOG worked both while the file was loading and inside the gate.
    EXPECT_EQ(log, (std::vector<std::string>{"POP3|loading", "POP3|tried"}));
}

// A gate or a file that loops forever is stopped by the limits; the interpreter stays usable.
TEST(EmfInterpreter, LimitsStopRunawayScripts) {
    // Gate spin, defined before the failing loop at the end of the file, is kept, so translate
    // runs it first and it has to be stopped by the limits.
    EmfInterpreter emf(null_log(), EmfLimits{100000, std::chrono::seconds(30)});
    EXPECT_FALSE(emf.rebuild("gate spin { while 1 { incr n } }\ngate ok { set Sender a; set Message b }\nwhile 1 { incr n }").ok());
    auto translation = emf.translate(mail_with(""));
    // spin is tried before ok, and its runaway loop makes the whole translation fail.
    EXPECT_FALSE(translation.ok());
    // With a very large first limit, the 200 ms duration is what has to stop the empty loop.
    EmfInterpreter timed(null_log(), EmfLimits{1'000'000'000, std::chrono::milliseconds(200)});
    EXPECT_FALSE(timed.rebuild("while 1 {}").ok());
    // After a stopped script, the same interpreter loads and translates normally again.
    ASSERT_TRUE(timed.rebuild("gate ok { set Sender a; set Message b }").ok());
    auto again = timed.translate(mail_with(""));
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(render(*again), "ok\na | b");
}

// A gate that leaves MMSGS in a shape that is no list of messages is an error, not a silent loss.
TEST(EmfInterpreter, MalformedMmsgsIsAnError) {
    EmfInterpreter emf(null_log());
    // Loading succeeds; only translate checks the shape that MMSGS was left in.
    ASSERT_TRUE(emf.rebuild("gate bad { set MMSGS {{Sender a}} }").ok());
    EXPECT_FALSE(emf.translate(mail_with("")).ok());
}

} // namespace
} // namespace dovrel::pop3
