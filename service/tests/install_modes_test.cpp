// Upgrade and uninstall as processes, against the direct service backend and real autostart files.

#include "platform/autostart.h"
#include "platform/direct_service_manager.h"
#include "platform/port_paths.h"
#include "testsupport/port_device.h"
#include "testsupport/scratch_env.h"
#include "testsupport/wait_until.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

using namespace dovrel;
using namespace dovrel::platform;
namespace fs = std::filesystem;

namespace {

// Resolved to an absolute path without symlinks, the form the upgraded command lines are compared
// against.
std::string dovrel_binary() { return fs::canonical(test::dovrel_executable()).string(); }

// Runs the binary with one mode switch against the direct service backend, the one this test
// inspects; gives -1 if it does not finish within 15 s, else its exit code, and expects nothing on
// standard output.
int run_mode(const QString& mode) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("DOVREL_SERVICE_MANAGER", "direct");
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(dovrel_binary()), {mode});
    if (!p.waitForFinished(15000)) return -1;
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    return p.exitCode();
}

} // namespace

TEST(InstallModes, UpgradeRepointsAndUninstallRemoves) {
    DirectServiceManager services;
    Autostart autostart;
    (void)services.remove("dovrel.COM2");
    // An old display name and path, so the upgrade must rewrite both while keeping the mode and
    // port arguments.
    ASSERT_TRUE(services.create({"dovrel.COM2", "old name", {"/old/dovrel", "-MODE=NTSVC", "COM2"},
                                 StartType::on_demand, "Dovrel"}).ok());
    ASSERT_TRUE(autostart.write("dovrel.COM2", {"/old/dovrel", "-MODE=DS", "COM2"}).ok());

    EXPECT_EQ(run_mode("-MODE=UPGRADE"), 0);
    auto definition = services.definition("dovrel.COM2");
    ASSERT_TRUE(definition.ok()) << definition.error();
    EXPECT_EQ(definition->display_name, "Dovrel Reception Service on COM2");
    EXPECT_EQ(definition->command_line, (std::vector<std::string>{dovrel_binary(), "-MODE=NTSVC", "COM2"}));
    EXPECT_EQ(autostart.read("dovrel.COM2").value(), (std::vector<std::string>{dovrel_binary(), "-MODE=DS", "COM2"}));

    // A running service is stopped and removed.
    fs::create_directories(machine_spool_root());
    test::PortDevices devices;
    const Registry registry;
    // Gives port 2 a device of its own, checked before the service is started.
    devices.give(registry, RunAs::machine, 2);
    ASSERT_TRUE(test::has_own_device(registry, RunAs::machine, 2));
    // Started and awaited as running, so the uninstall must stop the service before it removes it.
    ASSERT_TRUE(services.start("dovrel.COM2").ok());
    ASSERT_TRUE(dovrel::test::wait_until([&] { return services.query("dovrel.COM2").value().state == ServiceState::running; }, 5000));
    EXPECT_EQ(run_mode("-MODE=UNINSTALL"), 0);
    EXPECT_FALSE(services.query("dovrel.COM2").value().exists);
    EXPECT_FALSE(autostart.exists("dovrel.COM2"));
}
