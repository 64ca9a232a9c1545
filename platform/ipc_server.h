#pragma once
// A named IPC server in place of a DDE server: "dovrel.com<n>" (desktop service), "dovrelEditor",
// "BrannickHelp.dovrel". Its socket lies in the user's private socket folder (ipc_wire.h); only
// processes of our own uid are served. A request is one command line, split as a Tcl list and never
// evaluated: its first word must name a command of the server's fixed table, with an argument count
// the table allows; anything else is answered with an error and runs nothing.

#include "platform/file_util.h"
#include "runtime/log_sink.h"
#include "runtime/repeated_line_filter.h"
#include "runtime/result.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace dovrel::platform {

// The answer to one request. A handler may keep it and answer later (a copy stays valid after the
// client has gone; answering then does nothing). A request sent without waiting ignores the answer.
class IpcReply {
public:
    void result(const std::string& text) const;
    void error(const std::string& text) const;
    // False when the sender does not wait for the answer.
    bool wanted() const;

    struct State;  // the connection it answers

private:
    friend class IpcServer;
    explicit IpcReply(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

// words: the command line's words, the command's name first.
using IpcHandler = std::function<void(const std::vector<std::string>& words, const IpcReply& reply)>;

struct IpcCommand {
    std::string name;  // compared exactly, as a command name
    int min_args = 0;  // arguments after the name
    int max_args = 0;
    IpcHandler handler;
};

class IpcServer : public QObject {
    Q_OBJECT
public:
    explicit IpcServer(std::vector<IpcCommand> commands, QObject* parent = nullptr);
    ~IpcServer() override;

    // Registers the name. Fails with "server name \"x\" is in use" (ErrorCode::locked) while another
    // process (or object) holds it; a socket left behind by a crashed holder is taken over.
    Status listen(const std::string& name);
    void close();
    bool is_listening() const;
    // The name as registered (lower case).
    const std::string& name() const { return m_name; }
    // The socket file (for tests that need to open it to another user).
    const std::string& socket_path() const { return m_socket_path; }

    // How long a client may take to send its request.
    void set_request_timeout_ms(int ms) { m_request_timeout_ms = ms; }

    // A flood of local clients is taken at a bounded pace: at most per_second new connections in
    // each second and at most open ones not yet answered; the rest wait in the listen queue. The
    // first time the limit holds clients back (and then at most once a minute) a line says so under
    // the topic MISC; without a log function it goes to standard error.
    void set_accept_limits(int per_second, int open);
    void set_log(LogFn log) { m_log = std::move(log); }

private:
    void accept_connections();
    bool take_accept_slot();
    void hold_back();
    void serve(QLocalSocket* socket);
    void dispatch(const std::string& command_line, const IpcReply& reply);

    std::vector<IpcCommand> m_commands;
    QLocalServer* m_server = nullptr;
    FileLock m_name_lock;
    std::string m_name;
    std::string m_socket_path;
    int m_request_timeout_ms = 10000;

    int m_max_per_second = 50;
    int m_max_open = 64;
    int m_open = 0;
    int m_accepted_in_window = 0;
    std::chrono::steady_clock::time_point m_window_start;
    bool m_holding_back = false;
    LogFn m_log;
    RepeatedLineFilter m_flood_lines{std::chrono::minutes(1)};
};

} // namespace dovrel::platform
