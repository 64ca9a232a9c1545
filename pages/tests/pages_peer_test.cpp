// The pages against programs of their own: tclsh8.6 reads what the pages store as a dictionary,
// and the e-mail definitions link starts the user's editor with the file.

#include "pages/pop3_page.h"
#include "pages/tests/pages_fixture.h"
#include "pages/text_editor_launch.h"
#include "testsupport/scratch_env.h"
#include "testsupport/wait_until.h"
#include "widgets/message_box.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <tuple>
#include <vector>

namespace dovrel::pages::test {
namespace {

// tclsh8.6's own `dict get` of one field from a stored value.
std::string tcl_dict_get(const std::string& dict, const std::string& field) {
    // tclsh8.6 starts with no script argument, so it reads its script from stdin. If it can't
    // start, the marker string is returned instead of a value, and the comparison fails showing
    // that text.
    QProcess tclsh;
    tclsh.start(QStringLiteral("tclsh8.6"), {});
    if (!tclsh.waitForStarted()) return "<no tclsh8.6>";
    // Both texts travel as hex so that nothing in them is read as Tcl before `dict get` sees them.
    const QString script = QStringLiteral(
                               "fconfigure stdout -translation binary -encoding utf-8\n"
                               "set d [encoding convertfrom utf-8 [binary format H* %1]]\n"
                               "set f [encoding convertfrom utf-8 [binary format H* %2]]\n"
                               "puts -nonewline [dict get $d $f]\n")
                               .arg(QString::fromLatin1(QByteArray::fromStdString(dict).toHex()),
                                    QString::fromLatin1(QByteArray::fromStdString(field).toHex()));
    // Closing the write channel ends stdin. tclsh runs its script only to the end of input and
    // would otherwise wait until the 10 s timeout.
    tclsh.write(script.toUtf8());
    tclsh.closeWriteChannel();
    // A Tcl error, such as a value that is not a well-formed dict or lacks the field, gives a
    // nonzero exit. Stderr is folded into the result so the failed comparison shows Tcl's message.
    if (!tclsh.waitForFinished(10000) || tclsh.exitCode() != 0) {
        return "<tclsh failed: " + tclsh.readAllStandardError().toStdString() + ">";
    }
    // stdout was set to UTF-8 without newline translation, so these bytes compare directly with
    // typed.text.toStdString(), which is also UTF-8.
    return tclsh.readAllStandardOutput().toStdString();
}

// One typed case. name becomes the test's suffix, page is the page key (stored under
// "Plugin.<page>"), widget is the input's object name, field is the dict key it fills, and text is
// what is typed.
struct Typed {
    const char* name;
    std::string page;
    const char* widget;
    std::string field;
    QString text;
};

class TypedValues : public PagesFixture, public testing::WithParamInterface<Typed> {};

// Types text into one widget, presses OK, and has real Tcl read the field back from both the
// stored value and the page's own get_data.
TEST_P(TypedValues, TclshReadsWhatWasTyped) {
    const Typed& typed = GetParam();
    open();
    QWidget* widget = find<QWidget>(typed.page, typed.widget);
    ASSERT_NE(widget, nullptr);
    // Only one of the two casts can succeed. A widget of any other type gets no text.
    if (auto* line = qobject_cast<QLineEdit*>(widget)) line->setText(typed.text);
    if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) text->setPlainText(typed.text);
    press_ok();
    const std::string stored_value = stored("Plugin." + typed.page);
    // Secret fields are read back by the service; the others are stored as typed.
    if (typed.field != "passwd") {
        EXPECT_EQ(tcl_dict_get(stored_value, typed.field), typed.text.toStdString());
    }
    // This check runs for secret fields too, so the page itself must give back the plain text that
    // was typed.
    EXPECT_EQ(tcl_dict_get(page(typed.page)->get_data().value(), typed.field), typed.text.toStdString());
}

// Each row targets one Tcl quoting hazard: an unbalanced brace, backslashes, brackets and $
// (command and variable substitution), newlines in a multi-line field, a secret with braces and
// quotes, and non-ASCII text that must survive UTF-8. The lambda names each instance after its
// row.
INSTANTIATE_TEST_SUITE_P(
    Pages, TypedValues,
    testing::Values(
        Typed{"OpenBrace", "modeminit", "init1LineEdit", "init1", QStringLiteral("+CPMS=\"SM\"{")},
        Typed{"Backslashes", "modeminit", "init2LineEdit", "init2", QStringLiteral("\\\\x\\{ \\")},
        Typed{"BracesAndBrackets", "x00smtp", "prefixLineEdit", "prefix", QStringLiteral("}{[set x] $y")},
        Typed{"LineFeeds", "y0logfilt", "suppressTextEdit", "suppress", QStringLiteral("{*\n\\*\n\n  <ACTION> x")},
        Typed{"SecretWithBraces", "x0ccgw", "passwdLineEdit", "passwd", QStringLiteral("p{a}ss\\ \"w")},
        Typed{"NonAscii", "x01bypop", "usernameLineEdit", "username", QStringLiteral("bj\u00f8rn \u263a")}),
    [](const testing::TestParamInfo<Typed>& info) { return std::string(info.param.name); });

// visual, editor and terminal are the environment's values, with "" meaning not set. commands is
// the exact list text_editor_commands must return.
struct EditorCase {
    const char* name;
    const char* visual;
    const char* editor;
    const char* terminal;
    QList<QStringList> commands;
};

// No fixture is used: text_editor_commands depends only on the environment and the file passed in.
class EditorCommand : public testing::TestWithParam<EditorCase> {};

TEST_P(EditorCommand, VisualThenEditorThenTheDesktopsDefault) {
    // A default-constructed QProcessEnvironment is empty, so nothing from the machine's own
    // environment reaches the case.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QString());  // names only: no lookup on this machine
    // Only non-empty row strings are inserted, so "" leaves the variable absent. In
    // BlankVisualFallsThrough, "  " is present but splits into no words.
    if (*GetParam().visual) environment.insert(QStringLiteral("VISUAL"), QString::fromUtf8(GetParam().visual));
    if (*GetParam().editor) environment.insert(QStringLiteral("EDITOR"), QString::fromUtf8(GetParam().editor));
    if (*GetParam().terminal) environment.insert(QStringLiteral("TERMINAL"), QString::fromUtf8(GetParam().terminal));
    // The space in the file name checks that the file stays one argument.
    EXPECT_EQ(text_editor_commands(environment, QStringLiteral("/x/My EMF.txt")), GetParam().commands);
}

// The last entry of every expected list, because text_editor_commands appends the opener
// unconditionally.
const QStringList kDefaultApplication{"xdg-open", "/x/My EMF.txt"};

// Traces: in Visual, "gvim -f" becomes [gvim, -f, file]; gvim is no terminal editor, so
// EDITOR=nano is never read. In ShellWordsStayWords, ";rm" and "$HOME" stay literal words, and ed,
// being in the list, is wrapped in x-terminal-emulator -e. In Neither, TERMINAL adds nothing,
// since terminals wrap only a terminal editor.
INSTANTIATE_TEST_SUITE_P(
    Pages, EditorCommand,
    testing::Values(
        EditorCase{"Visual", "gvim -f", "nano", "", {{"gvim", "-f", "/x/My EMF.txt"}, kDefaultApplication}},
        EditorCase{"EditorWithQuotedArgument", "", "code --wait \"a b\" c\"d e\"", "",
                   {{"code", "--wait", "a b", "cd e", "/x/My EMF.txt"}, kDefaultApplication}},
        EditorCase{"ShellWordsStayWords", "", "ed ;rm -rf $HOME", "",
                   {{"x-terminal-emulator", "-e", "ed", ";rm", "-rf", "$HOME", "/x/My EMF.txt"}, kDefaultApplication}},
        EditorCase{"BlankVisualFallsThrough", "  ", "vi", "", {{"x-terminal-emulator", "-e", "vi", "/x/My EMF.txt"}, kDefaultApplication}},
        // The commonest setting: a text-mode editor, which needs a terminal window to run in.
        EditorCase{"TerminalEditorThenTerminalVariable", "", "/usr/bin/vim", "kitty --single-instance",
                   {{"x-terminal-emulator", "-e", "/usr/bin/vim", "/x/My EMF.txt"},
                    {"kitty", "--single-instance", "-e", "/usr/bin/vim", "/x/My EMF.txt"},
                    kDefaultApplication}},
        EditorCase{"Neither", "", "", "xterm", {kDefaultApplication}}),
    [](const testing::TestParamInfo<EditorCase>& info) { return std::string(info.param.name); });

// Debian's "editor" is a link through /etc/alternatives to the chosen editor: the link's end decides.
TEST(EditorKind, ALinkToATextModeEditorNeedsATerminal) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // An empty file named nano, made executable for its owner so that the PATH lookup accepts it.
    QFile nano(dir.filePath(QStringLiteral("nano")));
    ASSERT_TRUE(nano.open(QIODevice::WriteOnly));
    nano.close();
    nano.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    // "editor" is a symbolic link to nano, and "gedit" is a plain copy with the same content. Only
    // the name at the end of the link decides.
    ASSERT_TRUE(QFile::link(nano.fileName(), dir.filePath(QStringLiteral("editor"))));
    ASSERT_TRUE(QFile::copy(nano.fileName(), dir.filePath(QStringLiteral("gedit"))));
    QProcessEnvironment environment;
    // PATH holds only the temporary directory, so the lookup finds these files.
    environment.insert(QStringLiteral("PATH"), dir.path());
    // "editor" is not in the name list; it is found on PATH, and its canonical path ends in
    // "nano".
    EXPECT_TRUE(is_terminal_editor(environment, QStringLiteral("editor")));
    EXPECT_FALSE(is_terminal_editor(environment, QStringLiteral("gedit")));
}

// A shell script standing in for a program the link starts: it writes its arguments, one a line,
// to "<itself>.args".
QString argument_recorder(const QTemporaryDir& dir, const QString& name) {
    // Returns "" when the file can't be created.
    const QString script = dir.filePath(name);
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly)) return {};
    // Writing to ".args.tmp" and then moving it makes ".args" appear only when complete, so a
    // poller never reads half a list. mv is given as /bin/mv because these tests set PATH to the
    // temporary directory alone.
    file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"; /bin/mv \"$0.args.tmp\" \"$0.args\"\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script;
}

// Gives "" both while the file is missing and when it is empty; wait_until treats either as not
// yet.
QString recorded_arguments(const QString& script) {
    QFile args(script + QStringLiteral(".args"));
    return args.open(QIODevice::ReadOnly) ? QString::fromUtf8(args.readAll()) : QString();
}

// The environment of one case, put back when the case ends.
class EnvironmentScope {
public:
    // The old value and whether the variable was set at all are saved first, so the destructor can
    // tell unset apart from set to "".
    void set(const char* name, const QByteArray& value) {
        m_saved.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
        qputenv(name, value);
    }
    void unset(const char* name) {
        m_saved.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
        qunsetenv(name);
    }
    ~EnvironmentScope() {
        // Restoring in reverse order makes a variable changed twice end at its value from before
        // the first change.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (std::get<2>(*it)) qputenv(std::get<0>(*it), std::get<1>(*it));
            else qunsetenv(std::get<0>(*it));
        }
    }

private:
    // The name pointer is kept as given, so it must outlive the scope; the tests pass string
    // literals.
    std::vector<std::tuple<const char*, QByteArray, bool>> m_saved;
};

class DefinitionsLink : public PagesFixture {
protected:
    // Opens the machine-wide POP3 page and clicks its link; the definitions file is not there yet.
    QString click_link() {
        // Opens the dialog for the machine-wide run-as type, on the fixture's port, at the POP3
        // page.
        dialog->open_for(platform::RunAs::machine, kPort, "x01bypop");
        // If the page is not a Pop3Page, the cast gives null and click_link returns "", which the
        // tests assert against.
        auto* pop3_page = dynamic_cast<Pop3Page*>(page("x01bypop"));
        if (!pop3_page) return {};
        const QString definitions = pop3_page->definitions_file();
        // Removed so that each test can tell whether the launch made the file.
        QFile::remove(definitions);
        QTest::mouseClick(find<QWidget>("x01bypop", "editEMFLinkLabel"), Qt::LeftButton);
        return definitions;
    }
    void TearDown() override {
        dialog->cancel();
        PagesFixture::TearDown();
    }
    // bin is declared before environment, so environment is destroyed first: PATH and the other
    // variables are restored before the directory is deleted.
    QTemporaryDir bin;
    EnvironmentScope environment;
};

// Guards EDITOR=vim: a text-mode editor started without a terminal ended at once, nothing was seen,
// and an empty definitions file was left behind.
TEST_F(DefinitionsLink, ATextModeEditorRunsInATerminalWindowAndMakesNoFile) {
    // Only the terminal recorder is on PATH. vim is nowhere, yet its name alone makes it a
    // terminal editor.
    const QString terminal = argument_recorder(bin, QStringLiteral("x-terminal-emulator"));
    environment.set("PATH", bin.path().toUtf8());
    environment.unset("VISUAL");
    environment.set("EDITOR", "vim");
    const QString definitions = click_link();
    ASSERT_FALSE(definitions.isEmpty());
    // The recorder runs detached, so its output is polled for up to 10 s.
    ASSERT_TRUE(dovrel::test::wait_until([&] { return !recorded_arguments(terminal).isEmpty(); }, 10000));
    // TERMINAL is left as it is here: x-terminal-emulator, first in the list, starts, so no
    // $TERMINAL command is tried.
    EXPECT_EQ(recorded_arguments(terminal), QStringLiteral("-e\nvim\n") + definitions + QLatin1Char('\n'));
    EXPECT_FALSE(QFile::exists(definitions));  // vim makes it when the user saves
    // No message box, because a command started.
    EXPECT_TRUE(gu::MessageBox::shown().isEmpty());
}

TEST_F(DefinitionsLink, WithoutATerminalTheDesktopsDefaultApplicationOpensTheFile) {
    // nano needs a terminal, but neither x-terminal-emulator nor $TERMINAL exists, so both
    // terminal starts fail and xdg-open is reached.
    const QString opener = argument_recorder(bin, QStringLiteral("xdg-open"));
    environment.set("PATH", bin.path().toUtf8());
    environment.unset("VISUAL");
    environment.unset("TERMINAL");
    environment.set("EDITOR", "nano");
    const QString definitions = click_link();
    ASSERT_TRUE(dovrel::test::wait_until([&] { return !recorded_arguments(opener).isEmpty(); }, 10000));
    EXPECT_EQ(recorded_arguments(opener), definitions + QLatin1Char('\n'));
    // open_in_text_editor made the empty file before starting the opener.
    EXPECT_TRUE(QFile::exists(definitions));  // the default application is chosen by the file's type
}

TEST_F(DefinitionsLink, WhenNothingCanBeStartedTheUserIsToldAndNoFileIsMade) {
    // bin holds nothing, so neither the terminal command for vim nor xdg-open can start.
    environment.set("PATH", bin.path().toUtf8());
    environment.unset("VISUAL");
    environment.unset("TERMINAL");
    environment.set("EDITOR", "vim");
    const QString definitions = click_link();
    // Exactly one message box, whose text begins with the definitions path.
    ASSERT_EQ(gu::MessageBox::shown().size(), 1);
    EXPECT_TRUE(gu::MessageBox::shown().front().text.startsWith(QStringLiteral("Can't start a text editor for ") + definitions))
        << gu::MessageBox::shown().front().text.toStdString();
    // The file made for xdg-open was removed again when that start failed.
    EXPECT_FALSE(QFile::exists(definitions));
}

TEST_F(PagesFixture, TheDefinitionsLinkStartsTheEditorWithTheRunAsTypesFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("fake editor"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"; mv \"$0.args.tmp\" \"$0.args\"\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The quotes keep "fake editor" one word in splitCommand. That name is not in the
    // terminal-editor list, so the script runs directly with "--wait" and then the file.
    qputenv("VISUAL", QByteArray("\"") + script.toUtf8() + "\" --wait");

    dialog->open_for(platform::RunAs::machine, kPort, "x01bypop");
    auto* pop3_page = dynamic_cast<Pop3Page*>(page("x01bypop"));
    ASSERT_NE(pop3_page, nullptr);
    const QString definitions = pop3_page->definitions_file();
    QFile::remove(definitions);
    // The machine-wide definitions file is named DovrelEMF.txt.
    EXPECT_TRUE(definitions.endsWith(QStringLiteral("/DovrelEMF.txt")));
    auto* link = find<QWidget>("x01bypop", "editEMFLinkLabel");
    ASSERT_NE(link, nullptr);
    QTest::mouseClick(link, Qt::LeftButton);
    const QString args_file = script + QStringLiteral(".args");
    ASSERT_TRUE(dovrel::test::wait_until([&] { return QFile::exists(args_file); }, 10000));
    QFile args(args_file);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()), QStringLiteral("--wait\n") + definitions + QLatin1Char('\n'));
    EXPECT_FALSE(QFile::exists(definitions));  // the editor makes it when the user saves
    qunsetenv("VISUAL");
    dialog->cancel();
}

} // namespace
} // namespace dovrel::pages::test
