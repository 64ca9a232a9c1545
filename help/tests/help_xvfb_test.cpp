// The viewer as a whole program on a real X server (Xvfb with openbox), keys typed with xdotool:
// its window title, F3 opening the search dialog, Return finding, Escape ending the viewer at
// once, and the close box ending it too.

#include "testsupport/scratch_env.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace dovrel;

class HelpXvfb : public testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " missing";
        }
        m_xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        ASSERT_TRUE(m_xvfb.waitForStarted(5000));
        ASSERT_TRUE(m_xvfb.waitForReadyRead(10000));
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("DISPLAY", ":" + QString::fromLatin1(m_xvfb.readLine()).trimmed());
        m_env.remove("QT_QPA_PLATFORM");
        m_wm.setProcessEnvironment(m_env);
        m_wm.start("openbox", {});
        ASSERT_TRUE(m_wm.waitForStarted(5000));
    }

    void TearDown() override {
        for (QProcess* p : {&m_viewer, &m_wm, &m_xvfb}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }

    std::string tool(const QString& program, const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(program, args);
        p.waitForFinished(10000);
        return p.readAllStandardOutput().trimmed().toStdString();
    }

    // The first window whose name matches, or "".
    std::string find_window(const char* name) {
        const std::string found = tool("xdotool", {"search", "--name", QString::fromLatin1(name)});
        return found.substr(0, found.find('\n'));
    }

    void start_viewer() {
        m_viewer.setProcessEnvironment(m_env);
        m_viewer.start(QString::fromStdString(test::dovrel_executable()), {"-MODE=HELP"});
        ASSERT_TRUE(m_viewer.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!(m_window = find_window("^Dovrel: Help$")).empty(), 15000);
        tool("xdotool", {"windowactivate", "--sync", QString::fromStdString(m_window)});
    }

    void key(const char* keys) { tool("xdotool", {"key", "--clearmodifiers", QString::fromLatin1(keys)}); }

    QProcess m_xvfb, m_wm, m_viewer;
    QProcessEnvironment m_env;
    std::string m_window;
};

TEST_F(HelpXvfb, SearchDialogByKeysAndEscapeEndsTheViewer) {
    start_viewer();
    key("F3");
    std::string dialog;
    QTRY_VERIFY_WITH_TIMEOUT(!(dialog = find_window("^Search Help for$")).empty(), 10000);
    tool("xdotool", {"type", "--delay", "20", "spool"});
    QTRY_VERIFY_WITH_TIMEOUT(!find_window("^Search Help for$").empty(), 5000);
    key("Return");
    // The dialog hides and the results page is in the window (its title line is inside the window,
    // so the window manager's title stays).
    QTRY_VERIFY_WITH_TIMEOUT(tool("xdotool", {"search", "--onlyvisible", "--name", "^Search Help for$"}).empty(), 10000);
    EXPECT_EQ(find_window("^Dovrel: Help$"), m_window);
    tool("xdotool", {"windowactivate", "--sync", QString::fromStdString(m_window)});
    key("Escape");
    ASSERT_TRUE(m_viewer.waitForFinished(10000));
    EXPECT_EQ(m_viewer.exitCode(), 0);
}

TEST_F(HelpXvfb, CloseBoxEndsTheViewer) {
    start_viewer();
    key("alt+F4");
    ASSERT_TRUE(m_viewer.waitForFinished(10000));
    EXPECT_EQ(m_viewer.exitStatus(), QProcess::NormalExit);
}

} // namespace
