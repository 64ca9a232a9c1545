/*
 * Builds and parses the frames that IPC clients and servers exchange, and finds the socket folder
 * and socket names both sides use. encode_frame prefixes a length counting the kind byte plus
 * payload; take_frame reads it back and removes one whole frame from a receive buffer, so callers
 * append received bytes and call it until a frame appears. peer_uid lets each side check the other
 * end's user.
 */
#include "platform/ipc_wire.h"

#include "platform/file_util.h"
#include "platform/name_rules.h"
#include "runtime/text.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace dovrel::platform {

std::string encode_frame(FrameKind kind, std::string_view payload) {
    // The length counts the kind byte, so "ab" as 'W' gives length 3 and bytes 00 00 00 03 'W' 'a'
    // 'b'.
    const uint32_t length = static_cast<uint32_t>(payload.size() + 1);
    std::string frame;
    frame.reserve(4 + length);
    for (int shift = 24; shift >= 0; shift -= 8) frame += static_cast<char>((length >> shift) & 0xFF);
    frame += static_cast<char>(kind);
    frame += payload;
    return frame;
}

Result<std::optional<Frame>> take_frame(std::string& buffer) {
    if (buffer.size() < 4) return std::optional<Frame>();
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(buffer[static_cast<size_t>(i)]);
    // Zero cannot hold even the kind byte, so it is refused rather than waited on.
    if (length == 0 || length > kMaxIpcFrame) return make_error("bad message length " + std::to_string(length));
    // An incomplete frame leaves the buffer untouched, so later bytes can complete it.
    if (buffer.size() < 4 + static_cast<size_t>(length)) return std::optional<Frame>();
    const char kind = buffer[4];
    if (kind != 'W' && kind != 'N' && kind != 'R' && kind != 'E') return make_error("bad message kind");
    Frame frame{static_cast<FrameKind>(kind), buffer.substr(5, length - 1)};
    buffer.erase(0, 4 + static_cast<size_t>(length));
    return std::optional<Frame>(std::move(frame));
}

Result<std::string> ipc_socket_dir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative XDG_RUNTIME_DIR is ignored in favour of the per-uid folder under /tmp.
    const std::string dir = runtime && runtime[0] == '/' ? std::string(runtime) + "/dovrel"
                                                         : "/tmp/dovrel-" + std::to_string(::geteuid());
    Status made = make_private_directory(dir);
    if (!made.ok()) return make_error(made.error());
    return dir;
}

Result<std::string> ipc_socket_name(std::string_view server_name) {
    if (!is_plain_name(server_name)) return make_error("bad server name \"" + std::string(server_name) + "\"");
    return ascii_lower(server_name);
}

std::optional<uint32_t> peer_uid(int socket_fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
    return credentials.uid;
}

} // namespace dovrel::platform
