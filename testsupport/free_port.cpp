#include "testsupport/free_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>

namespace dovrel::test {

namespace {

// The first port of the ephemeral range (Linux's default when the setting cannot be read).
int ephemeral_start() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    return range >> low && low > 2048 ? low : 32768;
}

// True when a listening socket could be bound there: no listener, and no connection or one of its
// last states (TIME_WAIT) holds the port.
bool bindable(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

} // namespace

int free_loopback_port() {
    const int high = ephemeral_start();
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<int> ports(high / 2, high - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (const int port = ports(pick); bindable(port)) return port;
    }
    return 0;
}

} // namespace dovrel::test
