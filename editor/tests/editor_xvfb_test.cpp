// The editor as a whole program on a real X server (Xvfb with openbox): keys typed with xdotool,
// the title read with xprop, the menu's Alt keys, F1 reaching a help viewer's IPC server, a file
// handed over by the tray's cm_open and by a second editor start, Save of files the user may or may
// not write.

#include "platform/ipc_client.h"
#include "platform/ipc_server.h"
#include "rules/rule_file.h"
#include "runtime/tcl_values.h"
#include "editor/tests/wait_until.h"
#include "testsupport/missing_tool.h"
#include "testsupport/ordinary_user_home.h"
#include "testsupport/read_only_rule_files.h"
#include "testsupport/desktop/x_session.h"
#include "testsupport/scratch_env.h"

#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace dovrel;

std::string record(const std::string& info) {
    return tcl::merge_list({"store", info, "", "edit:matchval {} edit:filename x.txt"});
}

class EditorXvfb : public testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = test::XSession::missing_tool(); !missing.empty()) { DOVREL_SKIP_WITHOUT_TOOL(missing << " missing"); }
        ASSERT_TRUE(x.start()) << x.why().toStdString();
        env = x.env();

        folder = test::make_scratch_subdir("xvfb");
        rules_file = folder + "/rules.dvr";
        ASSERT_TRUE(rules::fio_write(rules_file, "", {record("A"), record("B"), record("C")}).ok());
    }

    void TearDown() override {
        if (editor.state() != QProcess::NotRunning) {
            editor.kill();
            editor.waitForFinished(3000);
        }
    }

    void start_editor(const std::string& file) {
        editor.setProcessEnvironment(env);
        editor.start(QString::fromStdString(test::dovrel_executable()), {QString::fromStdString(file)});
        ASSERT_TRUE(editor.waitForStarted(5000));
        auto find_window = [&] { return !(window = x.find_window(" - Dovrel$")).empty(); };
        ASSERT_TRUE(editor::test::wait_until(find_window, 15000));
        ASSERT_TRUE(x.activate(window));
    }

    // The title as the window manager sees it.
    std::string title() {
        const std::string line = x.tool("xprop", {"-id", QString::fromStdString(window), "_NET_WM_NAME"});
        const auto quote = line.find('"');
        return quote == std::string::npos ? line : line.substr(quote + 1, line.rfind('"') - quote - 1);
    }

    void key(const char* keys) { ASSERT_TRUE(x.key(QString::fromLatin1(keys))); }

    // Waits for a window whose whole name is given and gives it the focus.
    std::string wait_for_window(const QString& name_pattern) {
        std::string found;
        if (!editor::test::wait_until([&] { return !(found = x.find_window(name_pattern)).empty(); }, 10000)) return {};
        return x.activate(found) ? found : std::string();
    }

    // The first shown window with this name, or "".
    std::string shown_window(const QString& name_pattern) {
        const std::string ids = x.tool("xdotool", {"search", "--onlyvisible", "--name", name_pattern});
        return ids.substr(0, ids.find('\n'));
    }

    // How many visible windows have this name (a message box takes the main window's title).
    int windows_named(const QString& name_pattern) {
        const std::string ids = x.tool("xdotool", {"search", "--onlyvisible", "--name", name_pattern});
        return ids.empty() ? 0 : static_cast<int>(QString::fromStdString(ids).split(u'\n').size());
    }

    // One round trip to the editor's IPC server: whatever it was asked before has run by then.
    void editor_event_loop_turned() { (void)platform::ipc_send("dovrelEditor", "ping"); }

    // The type codes of a rule file's records, in order.
    static std::vector<std::string> types_in(const std::string& file) {
        std::vector<std::string> types;
        const auto lines = rules::fio_read(file).value_or({});
        for (size_t i = 2; i < lines.size(); ++i) {
            const auto record = tcl::split_list(lines[i]).value_or({});
            types.push_back(record.empty() ? std::string() : record.front());
        }
        return types;
    }

    test::XSession x;
    QProcess editor;
    QProcessEnvironment env;
    std::string folder, rules_file, window;
};

TEST_F(EditorXvfb, KeysTitleHelpAndFilesHandedOver) {
    // A help viewer's IPC server that records what the editor asks of it.
    std::vector<std::string> help_calls;
    auto record_call = [&](const std::vector<std::string>& words, const platform::IpcReply& reply) {
        help_calls.push_back(tcl::merge_list(words));
        reply.result("");
    };
    platform::IpcServer help({{"goto", 1, 1, record_call}, {"show", 0, 0, record_call}, {"update", 0, 0, record_call}});
    ASSERT_TRUE(help.listen("BrannickHelp.dovrel").ok());

    start_editor(rules_file);
    ASSERT_TRUE(editor::test::wait_until([&] { return title() == "rules.dvr  - Dovrel"; }, 10000)) << title();

    key("Delete");  // the first row is selected after Open
    ASSERT_TRUE(editor::test::wait_until([&] { return title() == "rules.dvr * - Dovrel"; }, 10000)) << title();
    key("ctrl+z");
    ASSERT_TRUE(editor::test::wait_until([&] { return title() == "rules.dvr  - Dovrel"; }, 10000)) << title();
    key("ctrl+shift+z");
    ASSERT_TRUE(editor::test::wait_until([&] { return title() == "rules.dvr * - Dovrel"; }, 10000)) << title();
    key("ctrl+s");
    ASSERT_TRUE(editor::test::wait_until([&] { return title() == "rules.dvr  - Dovrel"; }, 10000)) << title();
    EXPECT_EQ(rules::fio_read(rules_file).value_or({}).size(), 4u);
    key("ctrl+a");  // redo left nothing selected
    key("Delete");
    ASSERT_TRUE(editor::test::wait_until([&] { return title() == "rules.dvr * - Dovrel"; }, 10000)) << title();
    key("ctrl+shift+s");  // Save (the letter in either case), not Save As
    ASSERT_TRUE(editor::test::wait_until([&] { return title() == "rules.dvr  - Dovrel"; }, 10000)) << title();
    EXPECT_EQ(rules::fio_read(rules_file).value_or({}).size(), 2u);

    key("F1");
    ASSERT_TRUE(editor::test::wait_until([&] { return help_calls.size() == 3; }));
    EXPECT_EQ(help_calls, (std::vector<std::string>{"goto contents", "show", "update"}));

    // The desktop service's tray entry sends exactly this.
    const std::string from_tray = folder + "/from tray.dvr";
    ASSERT_TRUE(rules::fio_write(from_tray, "", {record("T")}).ok());
    ASSERT_TRUE(platform::ipc_post("dovrelEditor", tcl::merge_list({"cm_open", from_tray})).ok());
    ASSERT_TRUE(editor::test::wait_until([&] { return title() == "from tray.dvr  - Dovrel"; }, 10000)) << title();

    // A second start on a file hands it to this editor and ends.
    const std::string second = folder + "/second.dvr";
    ASSERT_TRUE(rules::fio_write(second, "", {}).ok());
    QProcess again;
    again.setProcessEnvironment(env);
    again.start(QString::fromStdString(test::dovrel_executable()), {QString::fromStdString(second)});
    ASSERT_TRUE(again.waitForFinished(15000));
    EXPECT_EQ(again.exitCode(), 0);
    ASSERT_TRUE(editor::test::wait_until([&] { return title() == "second.dvr  - Dovrel"; }, 10000)) << title();

    // Alt+F opens the File menu, x is Exit; nothing is unsaved, so the editor ends.
    ASSERT_TRUE(x.activate(window));
    key("alt+f");
    key("x");
    ASSERT_TRUE(editor.waitForFinished(10000));
    EXPECT_EQ(editor.exitCode(), 0);
}

// Guards two mends, as a user meets them: three actions inserted one after the other into a table
// without an active row (after a click into it) end in that order; a file handed over while an
// action dialog is open waits until OK, then the save question comes and the file opens.
TEST_F(EditorXvfb, ActionsInsertedInARowAndAFileHandedOverDuringADialog) {
    const std::string empty = folder + "/empty.dvr";
    ASSERT_TRUE(rules::fio_write(empty, "", {}).ok());
    start_editor(empty);
    ASSERT_TRUE(editor::test::wait_until([&] { return title() == "empty.dvr  - Dovrel"; }, 10000)) << title();
    // A click into the empty table gives it the keyboard focus.
    ASSERT_TRUE(x.xdotool({"mousemove", "--window", QString::fromStdString(window), "200", "250", "click", "1"}));

    // Edit > New action > the type, by its place in the list; OK with Return.
    const std::vector<std::pair<int, QString>> inserts{{7, "^Sleep \\(Delay\\)$"}, {8, "^Mark \\(for GoTo\\)$"}, {9, "^Go To Mark$"}};
    for (const auto& [place, dialog_title] : inserts) {
        ASSERT_TRUE(x.activate(window));
        key("alt+e");
        key("n");
        for (int i = 0; i < place; ++i) key("Down");
        key("Return");
        ASSERT_FALSE(wait_for_window(dialog_title).empty()) << dialog_title.toStdString();
        key("Return");
        ASSERT_TRUE(editor::test::wait_until([&] { return x.find_window(dialog_title).empty(); }, 10000));
    }
    ASSERT_TRUE(x.activate(window));
    key("ctrl+s");
    ASSERT_TRUE(editor::test::wait_until([&] { return title() == "empty.dvr  - Dovrel"; }, 10000)) << title();
    EXPECT_EQ(types_in(empty), (std::vector<std::string>{"delay", "mark", "goto"}));

    // rules.dvr: its first row is active after Open; Return edits it in the Store dialog.
    const std::string handed = folder + "/handed.dvr";
    ASSERT_TRUE(rules::fio_write(handed, "", {}).ok());
    ASSERT_TRUE(platform::ipc_post("dovrelEditor", tcl::merge_list({"cm_open", rules_file})).ok());
    ASSERT_TRUE(editor::test::wait_until([&] { return title() == "rules.dvr  - Dovrel"; }, 10000)) << title();
    ASSERT_TRUE(x.activate(window));
    key("Return");
    ASSERT_FALSE(wait_for_window("^Store message$").empty());
    ASSERT_TRUE(platform::ipc_post("dovrelEditor", tcl::merge_list({"cm_open", handed})).ok());
    editor_event_loop_turned();
    EXPECT_EQ(title(), "rules.dvr  - Dovrel") << "nothing opened under the dialog";
    ASSERT_FALSE(wait_for_window("^Store message$").empty());
    key("Return");  // OK
    // Then the save question, titled as the main window; Return answers Yes.
    ASSERT_TRUE(editor::test::wait_until([&] { return windows_named("^rules.dvr \\* - Dovrel$") == 2; }, 10000));
    key("Return");
    ASSERT_TRUE(editor::test::wait_until([&] { return title() == "handed.dvr  - Dovrel"; }, 10000)) << title();
    EXPECT_EQ(editor.state(), QProcess::Running);
    EXPECT_EQ(rules::fio_read(rules_file).value_or({}).size(), 5u) << "saved with its three rows";
}

// Guards the mend: a file handed over by a second start while File > Open was up waited for the
// dialog and then replaced the file the user picked in it.
TEST_F(EditorXvfb, FilePickedInTheOpenDialogWinsOverOneHandedOverMeanwhile) {
    const std::string five = folder + "/five.dvr";
    const std::string big = folder + "/big.dvr";
    ASSERT_TRUE(rules::fio_write(five, "", std::vector<std::string>(5, record("F"))).ok());
    ASSERT_TRUE(rules::fio_write(big, "", std::vector<std::string>(9, record("B"))).ok());
    start_editor(rules_file);
    ASSERT_TRUE(editor::test::wait_until([&] { return title() == "rules.dvr  - Dovrel"; }, 10000)) << title();

    key("ctrl+o");
    ASSERT_FALSE(wait_for_window("^Open$").empty()) << "no open dialog";
    QProcess again;
    again.setProcessEnvironment(env);
    again.start(QString::fromStdString(test::dovrel_executable()), {QString::fromStdString(five)});
    ASSERT_TRUE(again.waitForFinished(15000));
    EXPECT_EQ(again.exitCode(), 0);
    editor_event_loop_turned();
    ASSERT_FALSE(wait_for_window("^Open$").empty());
    ASSERT_TRUE(x.type(QString::fromStdString(big)));
    key("Return");
    ASSERT_TRUE(editor::test::wait_until([&] { return title() == "big.dvr  - Dovrel"; }, 10000)) << title();
    // A waiting hand-over looks again every tenth of a second once the dialog is gone.
    EXPECT_FALSE(editor::test::wait_until([&] { return title() != "big.dvr  - Dovrel"; }, 2000)) << title();
}

// Guards the mend: at a first start on a file that cannot be read, the "Cannot read" box came before
// the main window was shown and stood near the screen's top-left corner; it is centred on the screen.
TEST_F(EditorXvfb, CannotReadBoxAtTheStartIsCentredOnTheScreen) {
    const std::string broken = folder + "/broken.dvr";
    {
        std::FILE* file = std::fopen(broken.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("not a rule file\n", file);
        std::fclose(file);
    }
    editor.setProcessEnvironment(env);
    editor.start(QString::fromStdString(test::dovrel_executable()), {QString::fromStdString(broken)});
    ASSERT_TRUE(editor.waitForStarted(5000));
    // The box takes the main window's title; the main window is not shown before the box is answered.
    std::string box;
    ASSERT_TRUE(editor::test::wait_until([&] { return !(box = shown_window("^Untitled  - Dovrel$")).empty(); }, 15000))
        << "no Cannot read box";
    ASSERT_TRUE(x.activate(box));
    const QStringList screen = QString::fromStdString(x.tool("xdotool", {"getdisplaygeometry"})).split(u' ');
    ASSERT_EQ(screen.size(), 2);
    QMap<QString, int> place;
    for (const QString& line : QString::fromStdString(x.tool("xdotool", {"getwindowgeometry", "--shell", QString::fromStdString(box)})).split(u'\n')) {
        const auto parts = line.split(u'=');
        if (parts.size() == 2) place[parts[0]] = parts[1].toInt();
    }
    ASSERT_GT(place.value("WIDTH"), 0);
    const int centre_x = place.value("X") + place.value("WIDTH") / 2;
    const int centre_y = place.value("Y") + place.value("HEIGHT") / 2;
    // Within the size of a window frame of the screen's centre.
    EXPECT_NEAR(centre_x, screen[0].toInt() / 2, 40) << place.value("X") << "," << place.value("Y");
    EXPECT_NEAR(centre_y, screen[1].toInt() / 2, 40) << place.value("X") << "," << place.value("Y");
    key("Return");
    ASSERT_TRUE(editor::test::wait_until([&] { return !(window = shown_window("^Untitled  - Dovrel$")).empty() && window != box; }, 10000));
}

// Guards Save as an ordinary user with real keys: a read-only rule file was replaced without a word;
// now the "Cannot write" box comes and the file and the unsaved mark stay. A writable file in a
// folder the user may not write could not be saved; now it is. As root, the editor runs as nobody.
TEST_F(EditorXvfb, SaveFollowsTheRightsOnTheFile) {
    const test::OrdinaryUserHome user;
    if (!user.why_not().empty()) { DOVREL_SKIP_WITHOUT_TOOL(user.why_not()); }
    const auto files = test::make_read_only_rule_files(user, [&](const std::string& file) {
        return rules::fio_write(file, "", {record("A"), record("B")}).ok();
    });
    ASSERT_FALSE(files.read_only.empty()) << "the user's rule files could not be set up";
    const std::string& read_only = files.read_only;
    const std::string& shared = files.in_read_only;
    const auto edit = [&](const std::string& file, const std::string& name) {
        user.start(editor, QString::fromStdString(test::dovrel_executable()), {QString::fromStdString(file)}, env);
        ASSERT_TRUE(editor.waitForStarted(5000));
        ASSERT_TRUE(editor::test::wait_until([&] { return !(window = x.find_window(" - Dovrel$")).empty(); }, 15000));
        ASSERT_TRUE(x.activate(window));
        ASSERT_TRUE(editor::test::wait_until([&] { return title() == name + "  - Dovrel"; }, 10000)) << title();
        key("Delete");  // the first row is selected after Open
        ASSERT_TRUE(editor::test::wait_until([&] { return title() == name + " * - Dovrel"; }, 10000)) << title();
        key("ctrl+s");
    };

    edit(read_only, "ro.dvr");
    // The box takes the main window's title.
    ASSERT_TRUE(editor::test::wait_until([&] { return windows_named("^ro.dvr \\* - Dovrel$") == 2; }, 10000))
        << "no Cannot write box";
    key("Return");
    ASSERT_TRUE(editor::test::wait_until([&] { return windows_named("^ro.dvr \\* - Dovrel$") == 1; }, 10000));
    EXPECT_EQ(title(), "ro.dvr * - Dovrel");
    EXPECT_EQ(rules::fio_read(read_only).value_or({}).size(), 2u + 2u) << "the read-only file was written";
    editor.kill();
    editor.waitForFinished(5000);

    edit(shared, "w.dvr");
    EXPECT_TRUE(editor::test::wait_until([&] { return title() == "w.dvr  - Dovrel"; }, 10000)) << title();
    EXPECT_EQ(rules::fio_read(shared).value_or({}).size(), 2u + 1u) << "the file in the read-only folder was not saved";
}

} // namespace
