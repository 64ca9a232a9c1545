#include "service/hosts/machine_service_host.h"

#include "platform/file_util.h"
#include "platform/port_paths.h"
#include "runtime/log_text.h"
#include "service/hosts/port_service_host.h"

#include <QCoreApplication>

#include <clocale>

namespace dovrel::service {

namespace {

class MachineServiceHost : public PortServiceHost {
public:
    using PortServiceHost::PortServiceHost;

private:
    void after_claim() override {
        // The send utility's users, members of the folder's group, drop their files here; a failure
        // shows later as a spool error.
        (void)platform::make_group_writable_directory(service_identity(port()).spool_dir);
        (void)registry().write(platform::Hive::local_machine, platform::kProductKey, "LastNT", port().port_as_held);
    }

    // Set-up errors are kept for the control panel; the service stays up to be re-configured.
    // The text carries no configuration values.
    bool setup_failed(const std::string& error, const std::string& stage) override {
        (void)registry().write(platform::Hive::local_machine, platform::kProductKey, "LastNTError",
                               error + " -- " + stage);
        return true;
    }
};

} // namespace

int machine_service_main(int argc, char** argv, std::vector<std::string> args) {
    QCoreApplication app(argc, argv);
    // Qt switched to the user's locale; numbers are read and written the C way.
    std::setlocale(LC_NUMERIC, "C");
    const std::string port_arg = args.empty() ? std::string() : args.front();
    auto number = platform::parse_port_name(port_arg);
    if (!number) {
        print_error_output("dovrel: -MODE=NTSVC needs a port name such as COM1: " + number.error());
        return 1;
    }
    MachineServiceHost host(PortLocation{platform::RunAs::machine, *number, port_arg});
    return host.run();
}

} // namespace dovrel::service
