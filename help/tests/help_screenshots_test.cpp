// Pictures of the viewer on the program's own topics, saved for a reviewer in the build tree
// (build/screenshots/help/): the contents page, an action topic and a search result.

#include "help/content/help_directory.h"
#include "help/tests/topic_folder.h"
#include "help/viewer/help_search_dialog.h"
#include "help/viewer/help_window.h"
#include "runtime/archive.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTest>

namespace dovrel::help {
namespace {

// Each case names the picture file, the page to show or the text to search for, and the start of
// the title the window must show before the picture is taken.
struct ShotCase {
    const char* name;
    const char* url;       // the page to show; empty: search for the text below
    const char* search;
    // Compared with startsWith, so "Search results (" accepts any count of results.
    const char* expected_title;
};

class Screenshots : public testing::TestWithParam<ShotCase> {};

TEST_P(Screenshots, SavedInTheBuildTree) {
    // The real topics, read from the archive built into the build tree rather than from a test
    // folder.
    auto kit = archive::Archive::open(dovrel::test::binary_dir() + "/dovrel.archive");
    ASSERT_TRUE(kit.ok()) << kit.error();
    const ArchiveHelpDirectory directory(*kit);
    HelpWindow window(directory);
    window.resize(560, 540);  // wide enough for the widest picture
    // The contents are shown first, so the window has a page before it appears; the search cases
    // then search from it.
    ASSERT_TRUE(window.goto_url(QStringLiteral("contents")).ok());
    window.show();
    // Waiting for the window to be exposed before navigating and grabbing, so grab() returns a
    // drawn window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // An empty url (its first character is the terminating zero) chooses the search path.
    if (*GetParam().url) {
        ASSERT_TRUE(window.goto_url(QString::fromUtf8(GetParam().url)).ok());
    } else {
        window.open_search();
        window.search_dialog()->text_entry()->setText(QString::fromUtf8(GetParam().search));
        // Return in the text entry starts the search as a user would; no button is clicked.
        QTest::keyClick(window.search_dialog()->text_entry(), Qt::Key_Return);
    }
    EXPECT_TRUE(window.title_text().startsWith(QString::fromUtf8(GetParam().expected_title))) << window.title_text().toStdString();

    const QString folder = QString::fromStdString(dovrel::test::binary_dir()) + QStringLiteral("/screenshots/help");
    // mkpath creates the folder and its parents and succeeds when they already exist.
    QDir().mkpath(folder);
    const QString file = folder + u'/' + QString::fromLatin1(GetParam().name) + QStringLiteral(".png");
    const QImage shot = window.grab().toImage();
    ASSERT_TRUE(shot.save(file));
    // grab() is in device pixels, so the saved file is the window's size times its pixel ratio:
    // 560x540 at ratio 2 gives 1120x1080.
    EXPECT_EQ(QImage(file).size(), window.size() * window.devicePixelRatio());
}

INSTANTIATE_TEST_SUITE_P(Help, Screenshots,
                         testing::Values(ShotCase{"contents", "contents", "", "Dovrel"},
                                         ShotCase{"action_topic", "actionsql", "", "Action: Execute SQL"},
                                         ShotCase{"condition_topic", "condition", "", "Conditional processing"},
                                         ShotCase{"service_panel_topic", "running", "", "Running the Service"},
                                         ShotCase{"variables_topic", "varsubst", "", "Variables and substitution."},
                                         ShotCase{"log_suppression_topic", "logsuppression", "", "Suppressing Unusable Logs"},
                                         ShotCase{"search_result", "", "spool", "Search results ("},
                                         ShotCase{"search_gif", "", "gif", "Search results ("}),
                         [](const testing::TestParamInfo<ShotCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace dovrel::help
