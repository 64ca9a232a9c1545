/*
 * Runs the HTTP server on libmicrohttpd with the library's own polling thread, passing each
 * request to the UrlDispatch and logging to WebLogFiles. open_listener binds a socket, which start
 * hands to the daemon; WebServer::Impl holds the static callbacks that the library calls with the
 * WebServer as context. on_connection admits each connection through RequestDeadlines, and
 * on_request gathers headers and then body pieces into a Pending. respond hands the body to the
 * library and takes the connection off the clock, and on_completed frees the Pending and restarts
 * the clock. stop ends the daemon before the deadline watch is destroyed.
 */
#include "web/server/web_server.h"

#include "web/server/error_pages.h"
#include "web/server/request_deadlines.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dovrel::web {

namespace {

// A reply at least this large gives its heap pages back once sent.
constexpr size_t kLargeBody = 1024 * 1024;

// One request in progress: headers first, then the body in pieces.
struct Pending {
    HttpRequest request;
    // Set when a body piece would pass max_body_bytes; later pieces are then discarded, and 413 is
    // answered once the upload ends.
    bool too_large = false;
};

std::string header(MHD_Connection* connection, const char* name) {
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    return value ? value : "";
}

std::string client_address(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr) {
        return "";
    }
    // Only IPv4 and IPv6 are written; any other family leaves the text empty.
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr* address = info->client_addr;
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    }
    return text;
}

} // namespace

Result<int> open_listener(const std::string& address, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV fits the decimal port in service, and AF_UNSPEC lets getaddrinfo return IPv4
    // and IPv6 results alike.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    int rc = getaddrinfo(address.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        return make_error("couldn't open socket: " + std::string(gai_strerror(rc)));
    }
    std::string why = "no address";
    // The first result that binds and listens with backlog 32 wins; why keeps the latest failure
    // for the message when none does.
    for (addrinfo* a = found; a; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 32) == 0) {
            freeaddrinfo(found);
            return fd;
        }
        why = std::strerror(errno);
        ::close(fd);
    }
    freeaddrinfo(found);
    return make_error("couldn't open socket: " + why);
}

int listener_port(int listener) {
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    if (::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
        return 0;
    }
    // Reads the port the socket actually got, which is how a requested port 0 becomes a real
    // number; it returns 0 when getsockname fails.
    return bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

struct WebServer::Impl {
    static void free_body(void* body) {
        auto* text = static_cast<std::string*>(body);
        // The size is read before the delete frees the string.
        const bool large = text->size() >= kLargeBody;
        delete text;
        // The heap pages of a large reply go back to the system, not kept for the next one.
        if (large) ::malloc_trim(0);
    }

    static MHD_Result respond(MHD_Connection* connection, WebServer* server, const HttpRequest& request,
                              HttpResponse response) {
        // The body is handed over as it is (a reply may be tens of megabytes): microhttpd sends from
        // it and frees it when the response is done.
        const size_t body_size = response.body.size();
        auto* body = new std::string(std::move(response.body));
        MHD_Response* reply = MHD_create_response_from_buffer_with_free_callback_cls(body->size(), body->data(),
                                                                                    &free_body, body);
        if (!reply) {
            // No response took the string, so it is freed here, and MHD_NO makes the library close
            // the connection.
            delete body;
            return MHD_NO;
        }
        MHD_add_response_header(reply, MHD_HTTP_HEADER_CONTENT_TYPE, response.content_type.c_str());
        for (const auto& [name, value] : response.headers) {
            MHD_add_response_header(reply, name.c_str(), value.c_str());
        }
        MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(response.status), reply);
        // Only this function's reference goes; the queued response lives on until it is sent.
        MHD_destroy_response(reply);
        // The connection leaves the clock once its response is queued, so sending a large reply is
        // not cut off by the deadline.
        if (server->m_deadlines) {
            server->m_deadlines->answered(connection);
        }
        if (server->m_logs) {
            server->m_logs->access(request, response.status, body_size);
        }
        return queued;
    }

    // The library calls this once when the headers are in, with *state null, then once per body
    // piece, then with *upload_size 0 to ask for the answer.
    static MHD_Result on_request(void* cls, MHD_Connection* connection, const char* url, const char* method,
                                 const char* version, const char* upload_data, size_t* upload_size,
                                 void** state) {
        auto* server = static_cast<WebServer*>(cls);
        auto* pending = static_cast<Pending*>(*state);
        if (!pending) {
            pending = new Pending;
            *state = pending;
            HttpRequest& request = pending->request;
            request.method = method;
            request.path = url;
            request.protocol = version;
            const char* host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
            request.has_host = host != nullptr;
            request.host = host ? host : "";
            request.referer = header(connection, MHD_HTTP_HEADER_REFERER);
            request.user_agent = header(connection, MHD_HTTP_HEADER_USER_AGENT);
            request.client_address = client_address(connection);
            const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                             MHD_HTTP_HEADER_CONTENT_LENGTH);
            // A POST without Content-Length, a chunked one included, is answered 411 at once.
            if (request.method == "POST" && !length) {
                return respond(connection, server, request, length_required_response());
            }
            // Refused before any body is read: with a limit of 1000, "Content-Length: 2000" gets
            // 413. A value strtoull cannot read counts as 0 and passes.
            if (length && std::strtoull(length, nullptr, 10) > server->m_limits.max_body_bytes) {
                return respond(connection, server, request, too_large_response(server->m_limits.max_body_bytes));
            }
            // MHD_YES without a queued response asks the library for the body.
            return MHD_YES;
        }
        HttpRequest& request = pending->request;
        // Zeroing *upload_size tells the library the piece was used; an oversized body is still
        // read to its end, only not kept.
        if (*upload_size > 0) {
            if (request.body.size() + *upload_size > server->m_limits.max_body_bytes) {
                pending->too_large = true;
            } else {
                request.body.append(upload_data, *upload_size);
            }
            *upload_size = 0;
            return MHD_YES;
        }
        if (pending->too_large) {
            return respond(connection, server, request, too_large_response(server->m_limits.max_body_bytes));
        }
        HttpResponse response;
        // A handler's std::exception is logged with method and path and answered by
        // server_error_response.
        try {
            response = server->m_dispatch.dispatch(request, server->m_context);
        } catch (const std::exception& failure) {
            server->m_context.log_error(request.method + " " + request.path + ": " + failure.what());
            response = server_error_response(request.path, failure.what());
        }
        return respond(connection, server, request, std::move(response));
    }

    static void on_completed(void* cls, MHD_Connection* connection, void** state, MHD_RequestTerminationCode) {
        // Frees the Pending whether the request was answered or broken off; where none was made
        // the state is null, which delete ignores.
        delete static_cast<Pending*>(*state);
        *state = nullptr;
        // A kept-alive connection's next request is on the clock from now.
        start_clock(static_cast<WebServer*>(cls), connection);
    }

    // Without a descriptor, or when no deadline watch exists, the connection stays off the clock.
    static void start_clock(WebServer* server, MHD_Connection* connection) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (server->m_deadlines && info) {
            server->m_deadlines->started(connection, info->connect_fd);
        }
    }

    static void admit(WebServer* server, MHD_Connection* connection) {
        const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (!server->m_deadlines || !fd) return;
        // admitted may already have shut down an older connection of this address, or of the
        // server, to make room.
        if (!server->m_deadlines->admitted(connection, fd->connect_fd, client_address(connection))) {
            // Turned away: the server's thread sees the end of the stream and closes it.
            ::shutdown(fd->connect_fd, SHUT_RDWR);
        }
    }

    static void on_connection(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
        auto* server = static_cast<WebServer*>(cls);
        // Every other code is the close notice, which comes before the library closes the socket,
        // so the watch drops the entry while the descriptor is still this connection's.
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            admit(server, connection);
        } else if (server->m_deadlines) {
            server->m_deadlines->closed(connection);
        }
    }

    static void on_library_error(void* cls, const char* format, va_list args) {
        auto* server = static_cast<WebServer*>(cls);
        char text[512];
        // vsnprintf cuts a longer message at 511 characters.
        std::vsnprintf(text, sizeof text, format, args);
        std::string line = text;
        // Trailing newlines go, since the error log ends each entry with its own.
        while (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        // Out of descriptors, the library retries its accept in a tight loop: write each repeated line once
        // per while, not thousands of times a second.
        for (const std::string& kept : server->m_error_filter.filter(line)) {
            server->m_context.log_error(kept);
        }
    }
};

WebServer::WebServer(UrlDispatch dispatch, std::shared_ptr<WebLogFiles> logs, std::string server_name,
                     WebServerLimits limits)
    : m_dispatch(std::move(dispatch)), m_logs(std::move(logs)), m_limits(limits) {
    m_context.server_name = std::move(server_name);
    // The lambda holds its own copy of the shared_ptr, which keeps the log files alive as long as
    // m_context does; with no logs the text is dropped.
    m_context.log_error = [logs = m_logs](const std::string& text) {
        if (logs) {
            logs->error(text);
        }
    };
}

WebServer::~WebServer() { stop(); }

Status WebServer::start(int listener) {
    m_context.port = listener_port(listener);
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &size);
    // The library's own thread polls and runs every callback, so handlers and the deadline calls
    // run off the caller's thread.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ERROR_LOG;
    if (bound.ss_family == AF_INET6) {
        flags |= MHD_USE_IPv6;
    }
    // Made before the daemon, so the first connection notice already finds it.
    m_deadlines = std::make_unique<RequestDeadlines>(
        m_limits.request_deadline,
        ConnectionShares{m_limits.max_connections, m_limits.max_connections_per_address, m_limits.yield_after});
    m_daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &Impl::on_request, this,
        // First, or the library warns about its place in the error log at every start.
        MHD_OPTION_EXTERNAL_LOGGER, &Impl::on_library_error, this,
        MHD_OPTION_LISTEN_SOCKET, listener,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(m_limits.max_header_bytes),
        MHD_OPTION_CONNECTION_TIMEOUT, m_limits.idle_timeout_seconds,
        // One above the shares: the library takes the newcomer, and the shares decide who gives way.
        MHD_OPTION_CONNECTION_LIMIT, m_limits.max_connections + 1,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, m_limits.max_connections_per_address + 1,
        MHD_OPTION_NOTIFY_COMPLETED, &Impl::on_completed, this,
        MHD_OPTION_NOTIFY_CONNECTION, &Impl::on_connection, this,
        MHD_OPTION_END);
    if (!m_daemon) {
        m_deadlines.reset();
        ::close(listener);
        return make_error("cannot start the web server");
    }
    return ok_status();
}

void WebServer::stop() {
    if (m_daemon) {
        // MHD_stop_daemon ends the library's thread, so no callback reaches m_deadlines once it is
        // reset below; reversing the two would let a callback reach a destroyed watch.
        MHD_stop_daemon(m_daemon);
        m_daemon = nullptr;
    }
    // Destroying the watch joins its thread; on a second stop both steps do nothing.
    m_deadlines.reset();
}

} // namespace dovrel::web
