// The pages against programs of their own: tclsh8.6 reads what the pages store as a dictionary,
// and the e-mail definitions link starts the user's editor with the file.

#include "pages/pop3_page.h"
#include "pages/tests/pages_fixture.h"
#include "pages/text_editor_launch.h"
#include "testsupport/scratch_env.h"
#include "testsupport/wait_until.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace dovrel::pages::test {
namespace {

// tclsh8.6's own `dict get` of one field from a stored value.
std::string tcl_dict_get(const std::string& dict, const std::string& field) {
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
    tclsh.write(script.toUtf8());
    tclsh.closeWriteChannel();
    if (!tclsh.waitForFinished(10000) || tclsh.exitCode() != 0) {
        return "<tclsh failed: " + tclsh.readAllStandardError().toStdString() + ">";
    }
    return tclsh.readAllStandardOutput().toStdString();
}

struct Typed {
    const char* name;
    std::string page;
    const char* widget;
    std::string field;
    QString text;
};

class TypedValues : public PagesFixture, public testing::WithParamInterface<Typed> {};

TEST_P(TypedValues, TclshReadsWhatWasTyped) {
    const Typed& typed = GetParam();
    open();
    QWidget* widget = find<QWidget>(typed.page, typed.widget);
    ASSERT_NE(widget, nullptr);
    if (auto* line = qobject_cast<QLineEdit*>(widget)) line->setText(typed.text);
    if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) text->setPlainText(typed.text);
    press_ok();
    const std::string stored_value = stored("Plugin." + typed.page);
    // Secret fields are read back by the service; the others are stored as typed.
    if (typed.field != "passwd") {
        EXPECT_EQ(tcl_dict_get(stored_value, typed.field), typed.text.toStdString());
    }
    EXPECT_EQ(tcl_dict_get(page(typed.page)->get_data().value(), typed.field), typed.text.toStdString());
}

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

struct EditorCase {
    const char* name;
    const char* visual;
    const char* editor;
    QStringList command;
};

class EditorCommand : public testing::TestWithParam<EditorCase> {};

TEST_P(EditorCommand, VisualThenEditorThenTheDesktopsDefault) {
    QProcessEnvironment environment;
    if (*GetParam().visual) environment.insert(QStringLiteral("VISUAL"), QString::fromUtf8(GetParam().visual));
    if (*GetParam().editor) environment.insert(QStringLiteral("EDITOR"), QString::fromUtf8(GetParam().editor));
    EXPECT_EQ(text_editor_command(environment, QStringLiteral("/x/My EMF.txt")), GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, EditorCommand,
    testing::Values(
        EditorCase{"Visual", "gvim -f", "nano", {"gvim", "-f", "/x/My EMF.txt"}},
        EditorCase{"EditorWithQuotedArgument", "", "code --wait \"a b\" c\"d e\"", {"code", "--wait", "a b", "cd e", "/x/My EMF.txt"}},
        EditorCase{"ShellWordsStayWords", "", "ed ;rm -rf $HOME", {"ed", ";rm", "-rf", "$HOME", "/x/My EMF.txt"}},
        EditorCase{"BlankVisualFallsThrough", "  ", "vi", {"vi", "/x/My EMF.txt"}},
        EditorCase{"Neither", "", "", {"xdg-open", "/x/My EMF.txt"}}),
    [](const testing::TestParamInfo<EditorCase>& info) { return std::string(info.param.name); });

TEST_F(PagesFixture, TheDefinitionsLinkStartsTheEditorWithTheRunAsTypesFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("fake editor"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"; mv \"$0.args.tmp\" \"$0.args\"\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("VISUAL", QByteArray("\"") + script.toUtf8() + "\" --wait");

    dialog->open_for(platform::RunAs::machine, kPort, "x01bypop");
    auto* pop3_page = dynamic_cast<Pop3Page*>(page("x01bypop"));
    ASSERT_NE(pop3_page, nullptr);
    const QString definitions = pop3_page->definitions_file();
    EXPECT_TRUE(definitions.endsWith(QStringLiteral("/DovrelEMF.txt")));
    auto* link = find<QWidget>("x01bypop", "editEMFLinkLabel");
    ASSERT_NE(link, nullptr);
    QTest::mouseClick(link, Qt::LeftButton);
    const QString args_file = script + QStringLiteral(".args");
    ASSERT_TRUE(dovrel::test::wait_until([&] { return QFile::exists(args_file); }, 10000));
    QFile args(args_file);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()), QStringLiteral("--wait\n") + definitions + QLatin1Char('\n'));
    EXPECT_TRUE(QFile::exists(definitions));  // made for the editor to open
    qunsetenv("VISUAL");
    dialog->cancel();
}

} // namespace
} // namespace dovrel::pages::test
