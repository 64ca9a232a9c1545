// Action records checked against tclsh8.6: our list form must be the one Tcl's own "list" builds,
// and Tcl must read our form back into the same four elements.

#include "rules/action_record.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace dovrel::rules {
namespace {

// Each field is "x" and its hex digits, so that an empty field stays a field.
std::string hex(const std::string& s) { return "x" + QByteArray::fromStdString(s).toHex().toStdString(); }
// Drops the leading "x" with mid(1) before decoding, so an empty trailing line from the split
// decodes to "".
std::string unhex(const QByteArray& h) { return QByteArray::fromHex(h.mid(1)).toStdString(); }

// Runs script in tclsh8.6 with input on stdin; returns its output lines.
QList<QByteArray> run_tclsh(const char* script, const std::string& input) {
    QProcess tclsh;
    tclsh.start("tclsh8.6", {"-encoding", "utf-8"});
    // If tclsh8.6 does not start within 10 s, the empty result makes the callers' ASSERT_GE fail
    // with "did not answer".
    if (!tclsh.waitForStarted(10000)) return {};
    // The input holds only "x", hex digits, blanks and newlines, so wrapping it in braces makes a
    // Tcl literal that needs no escaping. The trailing exit ends tclsh once the script has run.
    tclsh.write(QByteArray("set input {") + QByteArray::fromStdString(input) + "}\n" + script + "\nexit\n");
    // Closing stdin gives tclsh end of input, so it cannot wait for more commands.
    tclsh.closeWriteChannel();
    tclsh.waitForFinished(20000);
    // Splitting on '\n' leaves an empty element after the last output line, which is why the tests
    // check size with ASSERT_GE and not equality.
    return tclsh.readAllStandardOutput().split('\n');
}

// Each record exercises a piece of list syntax: brackets, unbalanced braces, a leading '#', a
// trailing backslash, newlines and tabs, empty and blank-only fields, and non-ASCII UTF-8 bytes.
std::vector<ActionRecord> tricky_records() {
    return {
        {"mark", "Label: MyLabel", "", {{"edit:mark", "MyLabel"}, {"edit:condvar", ""}}},
        {"rcpt", "Hello [%Sender%] {x", "", {{"edit:msg", "Hello [%Sender%] {x"}}},
        {"expr", "#first", "#c", {{"edit:varname", "#v"}, {"edit:expr", "[%a%] + 1"}}},
        {"sql", "a\\", "ends\\", {{"edit:query", "insert into t values('\\', \"q\")"}}},
        {"store", "{}", "}{", {{"edit:logformat", "line1\nline2\n"}, {"edit:filename", "C:\\logs\\x?.txt"}}},
        {"sop", "", " ", {{"edit:pattern", "{unbalanced"}, {"edit:replacement", "$x ;[cmd]"}}},
        {"exec", "\xc3\xa4\xc3\xb6\xc3\xbc", "tab\there", {{"edit:cmdline", "\"C:\\Program Files\\x.exe\" [%word#1%]"}}},
    };
}

TEST(ActionRecordOracle, TclBuildsTheSameListForm) {
    std::string input;
    for (const auto& r : tricky_records()) {
        // Each field is hex-encoded, so blanks and newlines inside a value cannot disturb how the
        // line is split into tokens on the Tcl side.
        input += hex(r.type) + " " + hex(r.information) + " " + hex(r.condition);
        for (const auto& [k, v] : r.params) input += " " + hex(k) + " " + hex(v);
        input += "\n";
    }
    // For each line the Tcl script decodes the fields from hex and UTF-8. It then builds the
    // four-element list with Tcl's own list command, rebuilding the parameter pairs with list {*}
    // so Tcl also chooses the quoting of the nested list, and prints the result hex-encoded.
    auto lines = run_tclsh(R"(
proc uh {h} { encoding convertfrom utf-8 [binary decode hex [string range $h 1 end]] }
foreach line [split [string trim $input] \n] {
    set f [lmap h $line {uh $h}]
    set rec [list [lindex $f 0] [lindex $f 1] [lindex $f 2] [list {*}[lrange $f 3 end]]]
    puts x[binary encode hex [encoding convertto utf-8 $rec]]
}
)",
                           input);
    auto records = tricky_records();
    ASSERT_GE(lines.size(), records.size()) << "tclsh8.6 did not answer";
    for (size_t i = 0; i < records.size(); ++i) {
        // to_list must match Tcl's list string byte for byte; the cast is needed because QList
        // indexes with qsizetype.
        EXPECT_EQ(records[i].to_list(), unhex(lines[static_cast<qsizetype>(i)])) << "record " << i;
    }
}

// Reverse direction: Tcl parses our to_list output, takes the first three elements, and walks the
// fourth as a dictionary. It prints every piece hex-encoded and joined by commas, which cannot
// occur inside hex text.
TEST(ActionRecordOracle, TclReadsOurListFormBack) {
    std::string input;
    for (const auto& r : tricky_records()) input += hex(r.to_list()) + "\n";
    auto lines = run_tclsh(R"(
proc uh {h} { encoding convertfrom utf-8 [binary decode hex [string range $h 1 end]] }
foreach line [split [string trim $input] \n] {
    set rec [uh $line]
    set out {}
    foreach e [lrange $rec 0 2] { lappend out x[binary encode hex [encoding convertto utf-8 $e]] }
    dict for {k v} [lindex $rec 3] {
        lappend out x[binary encode hex [encoding convertto utf-8 $k]] x[binary encode hex [encoding convertto utf-8 $v]]
    }
    puts [join $out ,]
}
)",
                           input);
    auto records = tricky_records();
    ASSERT_GE(lines.size(), records.size()) << "tclsh8.6 did not answer";
    for (size_t i = 0; i < records.size(); ++i) {
        auto fields = lines[static_cast<qsizetype>(i)].split(',');
        ActionRecord back;
        // QList::value returns an empty array for a missing index, so a short line gives empty
        // fields and a failed EXPECT_EQ instead of a crash.
        back.type = unhex(fields.value(0));
        back.information = unhex(fields.value(1));
        back.condition = unhex(fields.value(2));
        // Key/value pairs start at index 3; the f + 1 bound leaves out an odd field left over at
        // the end.
        for (qsizetype f = 3; f + 1 < fields.size(); f += 2) back.params.emplace_back(unhex(fields[f]), unhex(fields[f + 1]));
        EXPECT_EQ(back, records[i]) << "record " << i;
        // And our own reader agrees with Tcl.
        auto ours = ActionRecord::from_list(records[i].to_list());
        ASSERT_TRUE(ours.ok());
        EXPECT_EQ(*ours, records[i]);
    }
}

} // namespace
} // namespace dovrel::rules
