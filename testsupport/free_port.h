#pragma once
// A loopback TCP port that nothing listens on, for a peer or a service that a test starts and that
// binds the port itself.

namespace dovrel::test {

// Picked below the kernel's ephemeral range: the ports that connect() and bind(0) hand out come from
// that range, so any process's outgoing connection could take a port from it between this pick and
// the bind. Below it, only another test's pick of the same port could, one in thousands. 0 when no
// port was found.
int free_loopback_port();

} // namespace dovrel::test
