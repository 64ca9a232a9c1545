// The viewer as a whole program on a real X server (Xvfb with openbox), keys typed with xdotool:
// its window title, F3 opening the search dialog, Return finding, Escape ending the viewer at
// once, and the close box ending it too.

#include "testsupport/missing_tool.h"
#include "testsupport/desktop/x_session.h"
#include "testsupport/scratch_env.h"
#include "testsupport/wait_until.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace dovrel;

class HelpXvfb : public testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = test::XSession::missing_tool(); !missing.empty()) { DOVREL_SKIP_WITHOUT_TOOL(missing << " missing"); }
        ASSERT_TRUE(m_x.start()) << m_x.why().toStdString();
        m_viewer.setProcessEnvironment(m_x.env());
        m_viewer.start(QString::fromStdString(test::dovrel_executable()), {"-MODE=HELP"});
        ASSERT_TRUE(m_viewer.waitForStarted(5000));
        ASSERT_TRUE(dovrel::test::wait_until([&] { return !(m_window = m_x.find_window("^Dovrel: Help$")).empty(); }, 15000));
        m_x.activate(m_window);
    }

    void TearDown() override {
        if (m_viewer.state() != QProcess::NotRunning) {
            m_viewer.kill();
            m_viewer.waitForFinished(3000);
        }
    }

    test::XSession m_x;
    QProcess m_viewer;
    std::string m_window;
};

TEST_F(HelpXvfb, SearchDialogByKeysAndEscapeEndsTheViewer) {
    // A new window can lose its first activation or key while it settles: both again until the dialog
    // shows. Each try waits twice as long as the one before, so a busy machine's slow dialog is not
    // taken for a lost key.
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
        if (attempt > 0) m_x.activate(m_window);
        m_x.key("F3");
        shown = dovrel::test::wait_until([&] { return !m_x.find_window("^Search Help for$").empty(); }, 2000 << attempt, 100);
    }
    ASSERT_TRUE(shown);
    m_x.tool("xdotool", {"type", "--delay", "20", "spool"});
    m_x.key("Return");
    // The dialog hides; the results page shows inside the window, whose title stays.
    ASSERT_TRUE(dovrel::test::wait_until([&] { return m_x.tool("xdotool", {"search", "--onlyvisible", "--name", "^Search Help for$"}).empty(); }, 10000));
    EXPECT_EQ(m_x.find_window("^Dovrel: Help$"), m_window);
    m_x.activate(m_window);
    m_x.key("Escape");
    ASSERT_TRUE(m_viewer.waitForFinished(10000));
    EXPECT_EQ(m_viewer.exitCode(), 0);
}

TEST_F(HelpXvfb, CloseBoxEndsTheViewer) {
    m_x.key("alt+F4");
    ASSERT_TRUE(m_viewer.waitForFinished(10000));
    EXPECT_EQ(m_viewer.exitStatus(), QProcess::NormalExit);
}

} // namespace
