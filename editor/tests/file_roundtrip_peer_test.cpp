// Rule files written and read by an independent implementation (tclsh8.6 with tcllib's blowfish and
// base64, tests/data/rulefile.tcl): the editor opens what it wrote and writes what it reads back.
#include "editor/file_commands.h"
#include "editor/rule_table.h"
#include "editor/tests/scripted_prompts.h"
#include "runtime/tcl_values.h"
#include "testsupport/scratch_env.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <fstream>

namespace dovrel::editor::test {
namespace {

// The blanks and braces force this string to be braced in list form. It goes in as the first item
// of the input list, and the test expects it back unchanged as the table's connection and as the
// second item the Tcl reader returns.
const std::string kConnection = "DSN=Messages;UID=sms;PWD={p w}";

// Records with every character that the list syntax treats specially.
std::vector<Record> tricky_records(bool with_line_feeds) {
    // The list includes an empty record and one with the unknown type code "teleport". Both must
    // pass through the peer's file and the editor unchanged, like the records with backslashes,
    // brackets, unbalanced braces, quotes and non-ASCII text.
    std::vector<Record> records = {
        {"store", "Append to C:\\logs\\", "", "edit:matchval {} edit:filename C:\\logs\\ edit:logformat {}"},
        {"rcpt", "Hello [%Sender%] {x", "Sender is like {+47*}", "edit:matchval {+47*} edit:msg {{Hello [%Sender%]} {x}}"},
        {"expr", "#count := [%N%]+1", "", "edit:matchval {} edit:varname #count edit:expr {[%N%]+1}"},
        {"sql", "unbalanced } brace and \"quotes\"", "a\\", "edit:matchval {} edit:query {{select 1}}"},
        {"delay", "Grüße € ✓", "", "edit:matchval {} edit:delay 10"},
        {},
        {"teleport", "", "", ""},
    };
    // This record is added only when the caller passes true, which the test does for the
    // "DVRv1.01" header.
    if (with_line_feeds) records.push_back({"sendmail", "first line\nsecond line", "", "edit:matchval {} edit:body {a b}"});
    return records;
}

// Runs the peer script with the given arguments and waits at most 20 seconds. It returns an empty
// string on success, or a message that ASSERT_EQ prints when the script hangs, crashes or exits
// non-zero.
std::string run_tcl(const QStringList& args) {
    QProcess tcl;
    tcl.start(QStringLiteral("tclsh8.6"),
              QStringList{QString::fromStdString(dovrel::test::source_dir() + "/editor/tests/data/rulefile.tcl")} + args);
    if (!tcl.waitForFinished(20000)) return "tclsh did not finish";
    if (tcl.exitStatus() != QProcess::NormalExit || tcl.exitCode() != 0) {
        return "tclsh failed: " + tcl.readAllStandardError().toStdString();
    }
    return {};
}

std::string slurp(const std::string& path) { return dovrel::test::read_text_file(path); }

// The name labels the scratch folder and the test case. The magic and the line end word are passed
// straight to the script's write command.
struct Writer {
    const char* name;
    const char* magic;
    const char* line_end;
};

class FileRoundTripTest : public ::testing::TestWithParam<Writer> {
protected:
    RuleTable table;
    ScriptedPrompts prompts;
    RecentFiles recent;
    FileCommands commands{table, prompts, recent};
};

TEST_P(FileRoundTripTest, OpensTheIndependentWritersFileAndWritesItBackReadable) {
    const Writer& w = GetParam();
    const std::string folder = dovrel::test::make_scratch_subdir(w.name);
    // The plain form cannot carry a line feed inside a record.
    const std::vector<Record> records = tricky_records(std::string(w.magic) == "DVRv1.01");
    // input.txt holds one list: the connection first, then one item per record. The script writes
    // these as a rule file with the chosen header and line ends.
    std::vector<std::string> items{kConnection};
    for (const auto& record : records) items.push_back(tcl::merge_list(record));
    std::ofstream(folder + "/input.txt", std::ios::binary) << tcl::merge_list(items);
    const std::string original = folder + "/original.dvr";
    ASSERT_EQ(run_tcl({"write", w.magic, w.line_end, QString::fromStdString(original),
                       QString::fromStdString(folder + "/input.txt")}), "");

    // If the open fails, the first error shown through the prompts becomes the failure message.
    ASSERT_TRUE(commands.open_file(original)) << (prompts.errors.empty() ? "" : prompts.errors[0]);
    EXPECT_EQ(table.connection(), kConnection);
    ASSERT_EQ(table.model()->records(), records);

    const std::string saved = folder + "/saved.dvr";
    // save(true) takes its file name from the prompts, so the queued path decides where the file
    // goes.
    prompts.files_to_save = {saved};
    ASSERT_TRUE(commands.save(true));
    // Whichever of the four forms was opened, the file the editor writes must contain the
    // enciphered header followed by a line feed.
    EXPECT_NE(slurp(saved).find("DVRv1.01\n"), std::string::npos);
    ASSERT_EQ(run_tcl({"read", QString::fromStdString(saved), QString::fromStdString(folder + "/output.txt")}), "");
    // The script's read output is one list: the header, the connection, then one item per record.
    // That is why two extra items are expected.
    auto read_back = tcl::split_list(slurp(folder + "/output.txt"));
    ASSERT_TRUE(read_back.ok());
    ASSERT_EQ(read_back->size(), records.size() + 2);
    EXPECT_EQ((*read_back)[0], "DVRv1.01");
    EXPECT_EQ((*read_back)[1], kConnection);
    for (size_t i = 0; i < records.size(); ++i) {
        auto elements = tcl::split_list((*read_back)[i + 2]);
        ASSERT_TRUE(elements.ok());
        EXPECT_EQ(*elements, records[i]) << "record " << i;
    }
}

// The four writers cover both headers and the LF, CRLF and CR line ends. Each writer's name
// becomes the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(Writers, FileRoundTripTest, ::testing::Values(
    Writer{"Plain", "DVRv1.00", "LF"},
    Writer{"Enciphered", "DVRv1.01", "LF"},
    Writer{"EncipheredCrLf", "DVRv1.01", "CRLF"},
    Writer{"PlainCr", "DVRv1.00", "CR"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace dovrel::editor::test
