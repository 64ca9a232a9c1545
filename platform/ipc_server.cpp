#include "platform/ipc_server.h"

#include "platform/ipc_wire.h"
#include "runtime/log_text.h"
#include "runtime/tcl_values.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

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

// Tells whose each connection is as it comes, while its descriptor is surely open: a connection may
// wait its turn (the server takes only so many a second) and its client end meanwhile, and what that
// client sent whole is served all the same. Another user's connection is answered and closed at once.
class OwnUserServer : public QLocalServer {
public:
    using QLocalServer::QLocalServer;

protected:
    void incomingConnection(quintptr descriptor) override {
        const int fd = static_cast<int>(descriptor);
        const auto uid = peer_uid(fd);
        if (!uid || *uid != ::geteuid()) {
            const std::string frame = encode_frame(FrameKind::error, "permission denied: the client runs as another user");
            (void)!::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            return;
        }
        QLocalServer::incomingConnection(descriptor);
    }
};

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
    auto lock = FileLock::acquire(path + ".lock", false);
    if (!lock.ok()) {
        if (lock.error_code() == ErrorCode::locked) return make_error("server name \"" + name + "\" is in use", ErrorCode::locked);
        return make_error(lock.error());
    }
    QLocalServer::removeServer(QString::fromStdString(path));  // left behind by a holder that crashed
    auto* server = new OwnUserServer(this);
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
    // Cleared first: the connections deleted with the server look at it as they go.
    QLocalServer* server = std::exchange(m_server, nullptr);
    server->close();  // removes the socket file
    delete server;
    m_name_lock.release();
    m_name.clear();
    m_socket_path.clear();
}

bool IpcServer::is_listening() const { return m_server && m_server->isListening(); }

void IpcServer::set_accept_limits(int per_second, int open) {
    m_max_per_second = std::max(1, per_second);
    m_max_open = std::max(1, open);
}

bool IpcServer::take_accept_slot() {
    const auto now = std::chrono::steady_clock::now();
    if (now - m_window_start >= std::chrono::seconds(1)) {
        m_window_start = now;
        m_accepted_in_window = 0;
    }
    if (m_accepted_in_window >= m_max_per_second || m_open >= m_max_open) return false;
    ++m_accepted_in_window;
    return true;
}

void IpcServer::hold_back() {
    if (m_holding_back) return;
    m_holding_back = true;
    const std::string text = "IPC server \"" + m_name + "\" is flooded: more than " + std::to_string(m_max_per_second) +
                             " connections a second or " + std::to_string(m_max_open) +
                             " open at once; the others wait their turn";
    for (const std::string& line : m_flood_lines.filter(text)) {
        if (m_log) m_log("MISC", line);
        else print_error_output(line);
    }
    // Tried again when the second is over; a connection that ends frees a place sooner.
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
        m_window_start + std::chrono::seconds(1) - std::chrono::steady_clock::now());
    QTimer::singleShot(std::max<long long>(1, rest.count()), this, [this] {
        m_holding_back = false;
        if (m_server) accept_connections();
    });
}

void IpcServer::accept_connections() {
    if (m_holding_back) return;
    while (m_server->hasPendingConnections()) {
        if (!take_accept_slot()) {
            hold_back();
            return;
        }
        QLocalSocket* socket = m_server->nextPendingConnection();
        ++m_open;
        connect(socket, &QObject::destroyed, this, [this] {
            --m_open;
            if (m_server && !m_holding_back && m_server->hasPendingConnections()) accept_connections();
        });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        serve(socket);
        // A client that ended while its connection waited its turn was seen ending before anyone
        // listened: what it sent is served above, and the connection goes now. No end of it will be
        // signalled; kept, it would hold one of the places that may be open at once for good.
        if (socket->state() == QLocalSocket::UnconnectedState) socket->deleteLater();
    }
}

void IpcServer::serve(QLocalSocket* socket) {
    auto buffer = std::make_shared<std::string>();
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); });
    timer->start(m_request_timeout_ms);
    auto read_request = [this, socket, buffer, timer] {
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
    };
    connect(socket, &QLocalSocket::readyRead, this, read_request);
    // A connection that waited its turn may hold its whole request already.
    if (socket->bytesAvailable() > 0) read_request();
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
