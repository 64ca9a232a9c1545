#pragma once
// A named IPC server in place of a DDE server: "dovrel.com<n>" (desktop service), "dovrelEditor",
// "BrannickHelp.dovrel". Its socket lies in the user's private socket folder (ipc_wire.h); only
// processes of our own uid are served. A request is one command line, split as a Tcl list and never
// evaluated: its first word must name a command of the server's fixed table, with an argument count
// the table allows; anything else is answered with an error and runs nothing.

#include "platform/file_util.h"
#include "runtime/result.h"

#include <QObject>
#include <QPointer>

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

    // Registers the name. Fails with "server name \"x\" is in use" while another process (or object)
    // holds it; a socket left behind by a crashed holder is taken over.
    Status listen(const std::string& name);
    void close();
    bool is_listening() const;
    // The name as registered (lower case).
    const std::string& name() const { return m_name; }
    // The socket file (for tests that need to open it to another user).
    const std::string& socket_path() const { return m_socket_path; }

    // How long a client may take to send its request.
    void set_request_timeout_ms(int ms) { m_request_timeout_ms = ms; }

private:
    void accept_connections();
    void serve(QLocalSocket* socket);
    void dispatch(const std::string& command_line, const IpcReply& reply);

    std::vector<IpcCommand> m_commands;
    QLocalServer* m_server = nullptr;
    FileLock m_name_lock;
    std::string m_name;
    std::string m_socket_path;
    int m_request_timeout_ms = 10000;
};

} // namespace dovrel::platform
