// Test helper: a bare client that sends one waiting request to a socket file, without the client
// library's own checks, so that a test can run it as another user and see what the server does.
// Prints the answer; exit 0 result, 1 error answer, 2 no answer, 3 no connection.
#include "platform/ipc_wire.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    using namespace dovrel::platform;
    if (argc != 3) return 3;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        return 3;
    }
    const std::string request = encode_frame(FrameKind::request_wait, argv[2]);
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) std::perror("send");
    std::string buffer;
    char chunk[4096];
    for (;;) {
        auto frame = take_frame(buffer);
        if (frame.ok() && *frame) {
            std::printf("%s\n", (*frame)->payload.c_str());
            return (*frame)->kind == FrameKind::result ? 0 : 1;
        }
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return 2;
        buffer.append(chunk, static_cast<size_t>(n));
    }
}
