#include "platform/ipc_server.h"

#include "platform/ipc_wire.h"
#include "runtime/tcl_values.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <unistd.h>

namespace dovrel::platform {

struct IpcReply::State {
    QPointer<QLocalSocket> socket;
    bool wanted = false;
    bool answered = false;
};

namespace {

void send_answer(IpcReply::State& state, FrameKind kind, const std::string& text) {
    if (state.answered) return;
    state.answered = true;
    if (!state.wanted || !state.socket) return;
    const std::string frame = encode_frame(kind, text.substr(0, kMaxIpcFrame - 1));
    state.socket->write(frame.data(), static_cast<qint64>(frame.size()));
    state.socket->disconnectFromServer();  // after the answer is flushed
}

} // namespace

void IpcReply::result(const std::string& text) const { send_answer(*m_state, FrameKind::result, text); }
void IpcReply::error(const std::string& text) const { send_answer(*m_state, FrameKind::error, text); }
bool IpcReply::wanted() const { return m_state->wanted; }

IpcServer::IpcServer(std::vector<IpcCommand> commands, QObject* parent)
    : QObject(parent), m_commands(std::move(commands)) {}

IpcServer::~IpcServer() { close(); }

Status IpcServer::listen(const std::string& name) {
    close();
    auto socket_name = ipc_socket_name(name);
    if (!socket_name.ok()) return make_error(socket_name.error());
    auto dir = ipc_socket_dir();
    if (!dir.ok()) return make_error(dir.error());
    const std::string path = *dir + "/" + *socket_name;
    // The lock file decides who owns the name, so two processes starting at once cannot both win.
    auto lock = FileLock::acquire(path + ".lock", 0600, false);
    if (!lock.ok()) {
        if (lock.error() == "locked") return make_error("server name \"" + name + "\" is in use");
        return make_error(lock.error());
    }
    QLocalServer::removeServer(QString::fromStdString(path));  // left behind by a holder that crashed
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(QString::fromStdString(path))) {
        const std::string error = server->errorString().toStdString();
        delete server;
        return make_error("cannot register server name \"" + name + "\": " + error);
    }
    connect(server, &QLocalServer::newConnection, this, &IpcServer::accept_connections);
    m_server = server;
    m_name_lock = std::move(lock).value();
    m_name = *socket_name;
    m_socket_path = path;
    return ok_status();
}

void IpcServer::close() {
    if (!m_server) return;
    m_server->close();  // removes the socket file
    delete m_server;
    m_server = nullptr;
    m_name_lock.release();
    m_name.clear();
    m_socket_path.clear();
}

bool IpcServer::is_listening() const { return m_server && m_server->isListening(); }

void IpcServer::accept_connections() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto uid = peer_uid(static_cast<int>(socket->socketDescriptor()));
        if (!uid || *uid != ::geteuid()) {
            const std::string frame = encode_frame(FrameKind::error, "permission denied: the client runs as another user");
            socket->write(frame.data(), static_cast<qint64>(frame.size()));
            socket->disconnectFromServer();
            continue;
        }
        serve(socket);
    }
}

void IpcServer::serve(QLocalSocket* socket) {
    auto buffer = std::make_shared<std::string>();
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); });
    timer->start(m_request_timeout_ms);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, timer] {
        const QByteArray data = socket->readAll();
        buffer->append(data.constData(), static_cast<size_t>(data.size()));
        auto frame = take_frame(*buffer);
        if (!frame.ok() || (*frame && (*frame)->kind != FrameKind::request_wait &&
                            (*frame)->kind != FrameKind::request_no_wait)) {
            socket->abort();
            return;
        }
        if (!*frame) return;  // wait for the rest
        timer->stop();
        disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
        auto state = std::make_shared<IpcReply::State>();
        state->socket = socket;
        state->wanted = (*frame)->kind == FrameKind::request_wait;
        if (!state->wanted) socket->disconnectFromServer();
        dispatch((*frame)->payload, IpcReply(state));
    });
}

void IpcServer::dispatch(const std::string& command_line, const IpcReply& reply) {
    auto words = tcl::split_list(command_line);
    if (!words.ok()) {
        reply.error(words.error());
        return;
    }
    if (words->empty()) {
        reply.error("empty command");
        return;
    }
    for (const auto& command : m_commands) {
        if (command.name != words->front()) continue;
        const int args = static_cast<int>(words->size()) - 1;
        if (args < command.min_args || args > command.max_args) {
            reply.error("wrong # args for \"" + command.name + "\"");
            return;
        }
        command.handler(*words, reply);
        return;
    }
    reply.error("invalid command name \"" + words->front() + "\"");
}

} // namespace dovrel::platform
