#pragma once
// The serial devices of the ports a test starts. A port whose key names no device opens the machine's
// standard one (/dev/ttyS<n-1>): a test would then raise its DTR and send AT commands to whatever is
// on it, and fail whenever another process (a terminal program, another test run) holds it. So every
// port a test starts gets a pseudo-terminal of its own, or a path that cannot exist, and a start that
// would reach a device of the machine fails loudly instead.

#include "platform/port_paths.h"
#include "platform/registry.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class QProcess;

namespace dovrel::test {

// A pseudo-terminal: its far end stands in for a modem's device. Held open for the object's life, so
// no other process gets its number meanwhile.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // The far end's path ("/dev/pts/<n>"); empty when no pseudo-terminal could be opened.
    const std::string& path() const { return m_path; }

private:
    int m_master;
    std::string m_path;
};

// The devices a test gave its ports, held until the end of the test (a fixture's member).
class PortDevices {
public:
    // Names a fresh pseudo-terminal as the port's device (the port key's "Device"); its path.
    std::string give(const platform::Registry& registry, platform::RunAs run_as, int number);
    // Names a path that cannot exist as the port's device: nothing of the machine is opened or locked.
    std::string give_none(const platform::Registry& registry, platform::RunAs run_as, int number);

private:
    std::vector<std::unique_ptr<PseudoTerminal>> m_terminals;
};

// A path that cannot exist, for a port that must open no device: below a missing folder of the scratch.
std::string missing_device_path(int number);

// Success when the port's device is the test's own: a pseudo-terminal or a path that does not exist.
// Else a failure naming the port and the machine's device it would open.
testing::AssertionResult has_own_device(const platform::Registry& registry, platform::RunAs run_as, int number);

// Starts the build's dovrel with these arguments and waits until it runs. When they start a port (-MODE=NTSVC
// or -MODE=DS and a port name) the port must have a device of the test's own (has_own_device): else
// nothing is started and the result says why.
testing::AssertionResult start_dovrel(QProcess& process, const QStringList& arguments);

} // namespace dovrel::test
