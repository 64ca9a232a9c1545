/*
 * Gives each port a test starts a device of the test's own, by writing the port key's Device value
 * in the registry. That device is either a pseudo-terminal that stays open or a path below a
 * folder that does not exist. It also refuses to start dovrel when the port named on its command
 * line would open an existing device that is not a pseudo-terminal. PortDevices owns the
 * PseudoTerminal objects so their numbers stay taken for the test. start_dovrel first finds the
 * port in the arguments, then checks it with has_own_device, and only then starts and waits.
 */
#include "testsupport/port_device.h"

#include "testsupport/scratch_env.h"

#include <QProcess>

#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace dovrel::test {

using namespace dovrel::platform;
namespace fs = std::filesystem;

// O_NOCTTY keeps the master from becoming this process's controlling terminal. O_CLOEXEC keeps
// processes started later from inheriting it.
PseudoTerminal::PseudoTerminal() : m_master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    // The path stays empty unless all three steps succeed.
    if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0) m_path = ::ptsname(m_master);
}

PseudoTerminal::~PseudoTerminal() {
    if (m_master >= 0) ::close(m_master);
}

std::string PortDevices::give(const Registry& registry, RunAs run_as, int number) {
    auto terminal = std::make_unique<PseudoTerminal>();
    const std::string path = terminal->path();
    // This is EXPECT, not ASSERT, so the test goes on. The empty path is still written to the
    // registry.
    EXPECT_FALSE(path.empty()) << "no pseudo-terminal for " << port_name(number);
    // Owning the terminal here keeps its master open until the PortDevices object is destroyed.
    m_terminals.push_back(std::move(terminal));
    EXPECT_TRUE(registry.write(hive_of(run_as), port_key(number), kDeviceValue, path).ok());
    return path;
}

std::string PortDevices::give_none(const Registry& registry, RunAs run_as, int number) {
    const std::string path = missing_device_path(number);
    EXPECT_TRUE(registry.write(hive_of(run_as), port_key(number), kDeviceValue, path).ok());
    return path;
}

// The path only stays missing as long as nothing creates a no-devices folder in the scratch
// folder.
std::string missing_device_path(int number) { return scratch_dir() + "/no-devices/tty" + port_name(number); }

testing::AssertionResult has_own_device(const Registry& registry, RunAs run_as, int number) {
    const std::string device = serial_device(registry, run_as, number);
    std::error_code error;
    // rfind with position 0 is a prefix test, so any /dev/pts path counts as the test's own. A
    // failed existence check also counts as missing. Example: /dev/ttyS0 exists, so the result is
    // a failure.
    if (device.rfind("/dev/pts/", 0) == 0 || !fs::exists(device, error)) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << port_name(number) << (run_as == RunAs::machine ? " (machine-wide)" : " (desktop)") << " would open "
           << device << ", a device of this machine: give the port a pseudo-terminal of the test's own "
           << "(PortDevices::give) or a path that cannot exist (PortDevices::give_none) before it starts";
}

namespace {

// The port a command line of dovrel starts, if any: "-MODE=NTSVC COM<n>" or "-MODE=DS COM<n>".
std::optional<std::pair<RunAs, int>> started_port(const QStringList& arguments) {
    // Stopping at i + 1 < size ensures a mode flag is always followed by a name. The first mode
    // flag followed by a parsable port name wins. A flag followed by an unparsable name is
    // skipped.
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        const bool machine = arguments[i] == QLatin1String("-MODE=NTSVC");
        if (!machine && arguments[i] != QLatin1String("-MODE=DS")) continue;
        auto number = parse_port_name(arguments[i + 1].toStdString());
        if (number) return std::pair{machine ? RunAs::machine : RunAs::desktop, *number};
    }
    return std::nullopt;
}

} // namespace

testing::AssertionResult start_dovrel(QProcess& process, const QStringList& arguments) {
    if (const auto port = started_port(arguments)) {
        // The check reads a default-constructed Registry, the same one dovrel is started against
        // here.
        if (auto own = has_own_device(Registry{}, port->first, port->second); !own) return own;
    }
    process.start(QString::fromStdString(dovrel_executable()), arguments);
    // If the process is not running within 10 s, the result is a failure carrying QProcess's error
    // text.
    if (!process.waitForStarted(10000)) {
        return testing::AssertionFailure() << "dovrel " << arguments.join(u' ').toStdString()
                                           << " did not start: " << process.errorString().toStdString();
    }
    return testing::AssertionSuccess();
}

} // namespace dovrel::test
