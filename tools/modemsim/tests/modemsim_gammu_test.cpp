// The simulator program against a real SMS tool: gammu identifies the modem, lists a stored message
// and sends one through it, while the test drives the simulator over its control socket.

#include "testsupport/missing_tool.h"
#include "testsupport/scratch_env.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>

#include "testsupport/modemsim_control.h"

#include <gtest/gtest.h>

namespace {

// A classic SMS-DELIVER: "How are you?" from +31641600986 through +31624000000.
const char* stored_pdu = "07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07";

// Starts the simulator program named by MODEMSIM with a control socket in a scratch folder. It
// takes the device path that the simulator prints first, then writes a gammurc that points gammu's
// AT connection at that device and its text log into the same folder.
class GammuPeerTest : public testing::Test {
protected:
    void SetUp() override {
        // gammu is looked up on PATH, and without it the test is skipped rather than failed.
        gammu = QStandardPaths::findExecutable("gammu");
        if (gammu.isEmpty()) {
            DOVREL_SKIP_WITHOUT_TOOL("gammu is not installed (scripts/setup installs it)");
        }
        dir = QString::fromStdString(dovrel::test::make_scratch_subdir("gammu"));
        control_path = dir + "/control";
        sim.setProgram(QString::fromLocal8Bit(qgetenv("MODEMSIM")));
        sim.setArguments({"--control", control_path});
        sim.start();
        ASSERT_TRUE(sim.waitForStarted(10000));
        // The device path is the simulator's first output line, so waiting for readable output
        // comes before readLine.
        ASSERT_TRUE(sim.waitForReadyRead(10000));
        device = QString::fromLocal8Bit(sim.readLine()).trimmed();
        // The message shows whatever was printed when the first line is not a device path.
        ASSERT_TRUE(device.startsWith("/dev/")) << device.toStdString();
        QFile rc(dir + "/gammurc");
        ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
        rc.write(QString("[gammu]\nconnection = at\ndevice = %1\nlogformat = textall\nlogfile = %2/gammu.log\n")
                     .arg(device, dir)
                     .toUtf8());
        rc.close();
    }

    void TearDown() override {
        // The quit command goes only to a simulator that is still running. If it has not exited
        // within 5 s it is killed, so no process outlives the test.
        if (sim.state() != QProcess::NotRunning) {
            control("quit");
            if (!sim.waitForFinished(5000)) {
                sim.kill();
                sim.waitForFinished(5000);
            }
        }
    }

    // Returns the reply lines of one command sent over the control socket.
    std::vector<std::string> control(const std::string& command) {
        return dovrel::test::modemsim_control(control_path.toStdString(), command);
    }

    // Runs gammu with the arguments; its standard output.
    QString run_gammu(const QStringList& args) {
        QProcess p;
        p.setProgram(gammu);
        p.setArguments(QStringList{"-c", dir + "/gammurc"} + args);
        // Merging stderr into the returned text lets the failure messages below show gammu's
        // errors.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start();
        // These are EXPECT checks because gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(p.waitForFinished(60000));
        QString out = QString::fromUtf8(p.readAll());
        EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
        return out;
    }

    QString gammu;
    QString dir;
    QString control_path;
    QString device;
    QProcess sim;
};

TEST_F(GammuPeerTest, IdentifiesListsAndSends) {
    // The model is set before identify so that gammu's identify output can be checked for it.
    control("model SIM-1");
    QString id = run_gammu({"identify"});
    EXPECT_TRUE(id.contains("ModemSim")) << id.toStdString();
    EXPECT_TRUE(id.contains("SIM-1"));

    auto index = control(std::string("store SM ") + stored_pdu);
    // The storage starts empty, so the first stored message takes slot 1.
    ASSERT_EQ(index, std::vector<std::string>{"index 1"});
    // getallsms reads the stored PDU back through the modem, so the decoded text and sender prove
    // it was listed and parsed.
    QString listed = run_gammu({"getallsms"});
    EXPECT_TRUE(listed.contains("How are you?")) << listed.toStdString();
    EXPECT_TRUE(listed.contains("+31641600986"));

    control("clear");
    QString sent = run_gammu({"sendsms", "TEXT", "+4712345678", "-text", "Hello"});
    EXPECT_TRUE(sent.contains("OK")) << sent.toStdString();
    auto pdus = control("sent");
    ASSERT_EQ(pdus.size(), 1u);
    // The search may match anywhere in the PDU, so the SMSC field and the message reference before
    // the recipient are not compared.
    EXPECT_NE(pdus[0].find("9174214365870000"), std::string::npos) << pdus[0];  // the recipient
    auto dialogue = control("dump");
    // The dump holds the whole line dialogue; the sent PDU must appear in it tagged "<PDU>", as
    // the simulator received it from gammu.
    EXPECT_NE(std::find(dialogue.begin(), dialogue.end(), "<PDU> " + pdus[0]), dialogue.end());
}

} // namespace
