// Run program with real programs: words and arguments, PATH search, output capture, errors.

#include "rules/actions/run_program_action.h"
#include "rules/tests/actions_fixture.h"
#include "testsupport/wait_until.h"

#include <QFile>
#include <QTemporaryDir>

namespace dovrel::rules::test {
namespace {

// Each test gets its own RunProgram object, so every test writes its scripts into a fresh scratch
// folder held by m_dir.
class RunProgram : public ActionsFixture {
protected:
    // A script that prints each argument on its own line, bracketed.
    std::string script(const std::string& name, const std::string& body) {
        const QString path = m_dir.filePath(QString::fromStdString(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The "#!/bin/sh" first line lets the action start the file directly as a program. The
        // body is followed by a line feed so the script's last line is complete.
        file.write(("#!/bin/sh\n" + body + "\n").c_str());
        file.close();
        // Without ExeOwner the file could not be started, and the rows that run scripts would
        // fail.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The full path is returned so that a test can use it as the first word of a command line.
        return path.toStdString();
    }
    QTemporaryDir m_dir;
};

struct ProgramRow {
    const char* name;
    const char* cmdline;     // "%D" is the scratch folder
    const char* expected;    // the result variable, or "<skipped>" / "<error>"
};

class RunProgramTable : public RunProgram, public testing::WithParamInterface<ProgramRow> {};

TEST_P(RunProgramTable, RunsTheWords) {
    // args.sh prints every argument inside angle brackets and ends with a line feed. A command
    // line such as "[%Sender%] [%Spaced%]" therefore shows as "<+123><a b>", which makes it easy
    // to see where each argument starts and ends.
    script("args.sh", "for a in \"$@\"; do printf '<%s>' \"$a\"; done; echo");
    script("with blank.sh", "echo whole line");
    script("fails.sh", "echo partial; echo oops >&2; exit 3");
    std::string cmdline = GetParam().cmdline;
    const std::string dir = m_dir.path().toStdString();
    // The loop replaces every "%D" in the row's command line with the scratch folder's path.
    for (size_t at = cmdline.find("%D"); at != std::string::npos; at = cmdline.find("%D")) cmdline.replace(at, 2, dir);
    // Evil holds shell syntax that would create the file "pwned" if the line were handed to a
    // shell. The check at the end of the test covers every row.
    auto v = vars({{"Sender", "+123"}, {"Spaced", "a b"}, {"Evil", "x; touch " + dir + "/pwned"}});
    // The result name " out " has blanks around it, but the value is read back under "out". This
    // shows that the name is trimmed before it is stored.
    auto result = run("exec", {{"edit:cmdline", cmdline}, {"edit:store_result", " out "}}, v);
    std::string expected = GetParam().expected;
    // The expected text needs the same substitution, because ShellCharactersStayText expects the
    // folder's path to appear in the output.
    for (size_t at = expected.find("%D"); at != std::string::npos; at = expected.find("%D")) expected.replace(at, 2, dir);
    if (expected == "<error>") {
        EXPECT_FALSE(result);
    } else if (expected == "<skipped>") {
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, ActionOutcome::Skipped);
    } else {
        ASSERT_TRUE(result) << result.error();
        // The stored result is the program's output with one final line feed removed. For example,
        // "a\n\n" is stored as "a\n", and args.sh's closing echo leaves nothing behind.
        EXPECT_EQ(*v.find("out"), expected);
    }
    EXPECT_FALSE(QFile::exists(m_dir.filePath("pwned")));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, RunProgramTable,
    testing::Values(
        // The edge case named with the action: the sender is one argument, a value with a blank too.
        ProgramRow{"SenderIsOneArgument", "%D/args.sh [%Sender%] [%Spaced%]", "<+123><a b>"},
        ProgramRow{"QuotedAndBracedWords", "%D/args.sh \"x y\" {p q} c:\\\\tools", "<x y><p q><c:\\\\tools>"},
        ProgramRow{"ShellCharactersStayText", "%D/args.sh [%Evil%] '|' '&' $HOME", "<x; touch %D/pwned><'|'><'&'><$HOME>"},
        ProgramRow{"PathSearch", "printf %s-%s a b", "a-b"},
        ProgramRow{"OneFinalLineFeedRemoved", "printf \"a\\n\\n\"", "a\n"},
        ProgramRow{"WholeLineWithBlank", "%D/with blank.sh", "whole line"},
        ProgramRow{"NonZeroExitIsAnError", "%D/fails.sh", "<error>"},
        ProgramRow{"NotFound", "no-such-program-dovrel x", "<skipped>"},
        ProgramRow{"MalformedLine", "args {x", "<error>"},
        ProgramRow{"UndefinedVariable", "printf [%Nope%]", "<error>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunProgram, LogsWhatWasTriedAndTheErrorOutput) {
    auto v = vars({});
    // A missing program does not make run fail. The log shows two attempts: the first word alone,
    // then the whole line with its braces kept.
    ASSERT_TRUE(run("exec", {{"edit:cmdline", "no-such-program-dovrel {a b}"}, {"edit:store_result", ""}}, v));
    EXPECT_TRUE(logged("ACTION-ERROR|No file found, tried \"no-such-program-dovrel\" and \"no-such-program-dovrel {a b}\""));

    // The script writes to both streams. The standard output becomes the result, and the error
    // output is only logged, so the action still succeeds.
    const std::string fails = script("err.sh", "echo to-stderr >&2; echo out");
    auto result = run("exec", {{"edit:cmdline", fails}, {"edit:store_result", "out"}}, v);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*v.find("out"), "out");
    EXPECT_TRUE(logged("ACTION-ERROR|Program error output: to-stderr"));
}

TEST_F(RunProgram, WithoutResultVariableStartsInTheBackground) {
    const std::string marker = m_dir.filePath("started").toStdString();
    const std::string sh = script("bg.sh", "echo \"$1\" > \"$2\"");
    auto v = vars({{"Message", "it ran"}});
    // With an empty result name, run returns Done without waiting for the program, so the marker
    // file may not exist yet.
    auto result = run("exec", {{"edit:cmdline", sh + " [%Message%] " + marker}, {"edit:store_result", ""}}, v);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, ActionOutcome::Done);
    // The shell makes the file before it writes the line: wait for the content, not the name.
    QByteArray content;
    (void)dovrel::test::wait_until([&] {
        QFile file(QString::fromStdString(marker));
        // A file that does not exist or cannot be opened yet counts as empty, so polling
        // continues.
        content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return content == "it ran\n";
    });
    EXPECT_EQ(content, "it ran\n");
}

} // namespace
} // namespace dovrel::rules::test
