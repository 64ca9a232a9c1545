#pragma once
// What IPC servers and clients share: the socket folder, socket names and the frame format.
//
// A frame is a 4-byte big-endian length, then a kind byte and the payload (a UTF-8 text):
// requests 'W' (wait for the answer) and 'N' (no answer wanted); answers 'R' (result) and 'E' (error).
// One request per connection.

#include "runtime/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dovrel::platform {

inline constexpr size_t kMaxIpcFrame = 1024 * 1024;

enum class FrameKind : char { request_wait = 'W', request_no_wait = 'N', result = 'R', error = 'E' };

struct Frame {
    FrameKind kind;
    std::string payload;
};

std::string encode_frame(FrameKind kind, std::string_view payload);

// Takes one whole frame from the front of buffer. Nothing when more bytes are needed; an error for
// a frame that is too large, empty or of an unknown kind.
Result<std::optional<Frame>> take_frame(std::string& buffer);

// $XDG_RUNTIME_DIR/dovrel, else /tmp/dovrel-<uid>; created 0700 and refused when another user can
// get in or owns it.
Result<std::string> ipc_socket_dir();

// A server name is 1 to 64 characters of [A-Za-z0-9._-]; names compare without regard to case,
// so the socket file carries the lower-case form.
Result<std::string> ipc_socket_name(std::string_view server_name);

// The uid of the process at the other end of a connected local socket, or nothing.
std::optional<uint32_t> peer_uid(int socket_fd);

} // namespace dovrel::platform
