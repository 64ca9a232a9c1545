#pragma once
// The client side of the IPC servers (ipc_server.h): is a server there, which is the first one whose
// name matches a pattern, send a command line and wait for its answer, or send it without waiting.
// Blocking calls with a time limit on plain sockets: safe from any thread, and from a process with
// no event loop (the send utility). Never call a server of the same thread with a waiting send.

#include "runtime/result.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace dovrel::platform {

inline constexpr std::chrono::milliseconds kDefaultIpcTimeout{30000};

// True when a server of that name accepts a connection, or listens with its queue of waiting
// connections full (its event loop held up). Never waits for the server.
bool ipc_server_exists(std::string_view name);

// Names (lower case) of the sockets in our socket folder, sorted; some may be stale.
std::vector<std::string> ipc_server_names();

// The first server, in name order, whose name matches the glob pattern (without regard to case) and
// that accepts a connection; an error when there is none.
Result<std::string> ipc_find_server(std::string_view pattern);

// Sends the command line and waits for the server's result (the server's error text is the error).
// The time limit covers the connect, the write and the wait for the answer: a server that takes no
// connections, or reads nothing (its process held), is waited for no longer. An error with
// ErrorCode::unanswered: the request was written whole and no answer came (the server ended after
// reading it, or did not answer in time), so it may still carry it out; any other error: it was not
// handed over (refused, or the connection closed with the request unread), or the server answered
// with an error.
Result<std::string> ipc_send(std::string_view name, std::string_view command_line,
                             std::chrono::milliseconds timeout = kDefaultIpcTimeout);
// Sends the command line and returns once it is handed over whole; the connect and the write take
// up to 5 seconds together, and an error says what was not done in time.
Status ipc_post(std::string_view name, std::string_view command_line);

} // namespace dovrel::platform
