// Checks the unit files we write with systemd's own verifier (offline; systemd need not run).
#include "platform/file_util.h"
#include "platform/systemd_service_manager.h"
#include "testsupport/missing_tool.h"
#include "testsupport/scratch_env.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace dovrel::platform;

// Writes the template unit and a COM1 drop-in into a scratch folder, then runs systemd-analyze
// verify on the instance. The test passes only with exit code 0 and no output at all, so any
// warning about these units fails it.
TEST(SystemdUnitVerify, TemplateAndDropInPassSystemdAnalyze) {
    const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
    if (analyze.isEmpty()) { DOVREL_SKIP_WITHOUT_TOOL("systemd-analyze is not installed"); }
    const std::string dir = dovrel::test::make_scratch_subdir("units");
    // The space, '$' and '%' in the definition test the escaping against systemd's own parser.
    const ServiceDefinition definition{"dovrel.COM1", "Dovrel Reception Service on COM1 (100%)",
                                       {SERVICE_CHILD, "/tmp/a dir/$x", "-MODE=NTSVC", "COM1"},
                                       StartType::automatic, ""};
    ASSERT_TRUE(write_file_atomically(dir + "/dovrel@.service", systemd_template_unit(), 0644).ok());
    ASSERT_TRUE(make_directories(dir + "/dovrel@COM1.service.d", 0755).ok());
    ASSERT_TRUE(write_file_atomically(dir + "/dovrel@COM1.service.d/dovrel.conf", systemd_drop_in(definition).value(),
                                      0644)
                    .ok());
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SYSTEMD_UNIT_PATH", QString::fromStdString(dir) + ":");  // ":" keeps the built-in path
    process.setProcessEnvironment(environment);
    // Merging stdout and stderr makes warnings printed on stderr count toward the output that must
    // be empty.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(analyze, {"verify", "dovrel@COM1.service"});
    ASSERT_TRUE(process.waitForFinished(60000));
    const std::string output = process.readAll().toStdString();
    EXPECT_EQ(process.exitCode(), 0) << output;
    EXPECT_EQ(output, "") << "warnings about our units";
}
