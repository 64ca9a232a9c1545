/*
 * Works out, from a connection string, which server a connection reaches over TCP, and the
 * addresses its host resolves to. server_endpoint parses the keyword=value pairs and appends the
 * entries of a named data source. It then takes the first host keyword, PORT and DRIVER, and falls
 * back to the server name the driver reports. A missing port comes from PORT or the database's
 * default, and a host reached without TCP gives nothing. resolve_host turns the host into 16-byte
 * addresses with IPv4 in mapped form.
 */
#include "odbc/server_endpoint.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <iterator>
#include <utility>

namespace dovrel::odbc {

namespace {

std::string_view trimmed(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    // When a first non-blank exists a last one does too, so the length is never negative.
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

bool starts_with_nocase(std::string_view text, std::string_view lead) {
    return text.size() >= lead.size() && upper(text.substr(0, lead.size())) == upper(lead);
}

int port_of(std::string_view text) {
    int port = 0;
    text = trimmed(text);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // Trailing characters, or a number outside 1..65535, give 0, which callers read as no port:
    // "5432x" and "70000" both yield 0.
    if (error != std::errc() || end != text.data() + text.size() || port <= 0 || port > 65535) return 0;
    return port;
}

// keyword=value pairs; a braced value may hold ";" and doubles its "}".
std::vector<std::pair<std::string, std::string>> attributes_of(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> attributes;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t equals = text.find('=', at);
        if (equals == std::string_view::npos) break;
        const std::size_t semicolon = text.find(';', at);
        // A ';' before the next '=' ends a piece that has no value, and that piece is skipped: in
        // "A;B=1" only B is kept.
        if (semicolon != std::string_view::npos && semicolon < equals) {
            at = semicolon + 1;
            continue;
        }
        // Keywords are upper-cased, so the lookups below match any spelling.
        std::string keyword = upper(trimmed(text.substr(at, equals - at)));
        std::string value;
        std::size_t next = equals + 1;
        while (next < text.size() && text[next] == ' ') ++next;
        // Inside braces "}}" is one '}', and a single '}' closes the value: "{a}}b;c}" gives
        // "a}b;c".
        if (next < text.size() && text[next] == '{') {
            ++next;
            while (next < text.size()) {
                if (text[next] == '}') {
                    if (next + 1 < text.size() && text[next + 1] == '}') {
                        value += '}';
                        next += 2;
                        continue;
                    }
                    ++next;
                    break;
                }
                value += text[next++];
            }
            // Text between the closing brace and the next ';' is dropped.
            next = std::min(text.find(';', next), text.size());
        } else {
            const std::size_t end = std::min(text.find(';', next), text.size());
            value = std::string(trimmed(text.substr(next, end - next)));
            next = end;
        }
        attributes.emplace_back(std::move(keyword), std::move(value));
        // at may step past the text's end, which ends the loop.
        at = next + 1;
    }
    return attributes;
}

// "host", "host,port", "host:port", "[v6]", "[v6]:port", "tcp:host,port".
ServerEndpoint endpoint_of(std::string_view value) {
    value = trimmed(value);
    if (starts_with_nocase(value, "tcp:")) value = trimmed(value.substr(4));
    ServerEndpoint endpoint;
    // A port after a comma is read first, so "db,5433" gives host db and port 5433 before the host
    // part is checked for brackets or a colon.
    if (const std::size_t comma = value.find(','); comma != std::string_view::npos) {
        endpoint.port = port_of(value.substr(comma + 1));
        value = trimmed(value.substr(0, comma));
    }
    // "[::1]:5433" gives host ::1 and port 5433; a '[' without a ']' gives an empty host.
    if (!value.empty() && value.front() == '[') {
        const std::size_t close = value.find(']');
        if (close == std::string_view::npos) return {};
        if (close + 1 < value.size() && value[close + 1] == ':') endpoint.port = port_of(value.substr(close + 2));
        endpoint.host = std::string(value.substr(1, close - 1));
        return endpoint;
    }
    const std::size_t colon = value.find(':');
    // Only a single colon separates a port, so a bare IPv6 address such as "fe80::1" stays whole
    // as the host.
    if (colon != std::string_view::npos && value.find(':', colon + 1) == std::string_view::npos) {
        endpoint.port = port_of(value.substr(colon + 1));
        value = value.substr(0, colon);
    }
    endpoint.host = std::string(value);
    return endpoint;
}

enum class Database { other, postgresql, mysql_family };

Database database_of(std::string_view name) {
    const std::string known = upper(name);
    // Matched as an upper-case substring, so "PostgreSQL Unicode" counts as postgresql.
    if (known.find("POSTGRES") != std::string::npos) return Database::postgresql;
    if (known.find("MYSQL") != std::string::npos || known.find("MARIADB") != std::string::npos) {
        return Database::mysql_family;
    }
    return Database::other;
}

// The port the database's client library takes when none is named; 0 where none is documented.
int default_port(Database database) {
    switch (database) {
    case Database::postgresql: return 5432;
    case Database::mysql_family: return 3306;
    case Database::other: break;
    }
    return 0;
}

bool names_network_host(const ServerEndpoint& endpoint, Database database) {
    // A path names a local socket, which no TCP table lists; so does "localhost" to the MySQL
    // family's client library, whatever port is named.
    if (endpoint.host.empty() || endpoint.host.front() == '/') return false;
    return !(database == Database::mysql_family && upper(endpoint.host) == "LOCALHOST");
}

} // namespace

std::optional<ServerEndpoint> server_endpoint(std::string_view connection_string, std::string_view server_name,
                                              std::string_view dbms_name,
                                              const std::function<std::string(const std::string&)>& data_source) {
    static constexpr std::string_view kHostKeywords[] = {"SERVER", "SERVERNAME", "HOST", "HOSTNAME", "ADDRESS", "ADDR"};
    auto attributes = attributes_of(connection_string);
    // Only the first DSN keyword counts. The data source's entries go after the string's own, so
    // the string's values win, because each keyword's first occurrence is the one taken below.
    const auto dsn = std::find_if(attributes.begin(), attributes.end(), [](const auto& a) { return a.first == "DSN"; });
    if (data_source && dsn != attributes.end() && !dsn->second.empty()) {
        auto entries = attributes_of(data_source(dsn->second));
        attributes.insert(attributes.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    }
    std::optional<ServerEndpoint> named;
    std::optional<int> port;
    std::optional<std::string> driver;
    for (const auto& [keyword, value] : attributes) {
        if (keyword == "PORT") {
            if (!port) port = port_of(value);
        } else if (keyword == "DRIVER") {
            if (!driver) driver = value;
        } else if (!named && std::find(std::begin(kHostKeywords), std::end(kHostKeywords), keyword) != std::end(kHostKeywords)) {
            named = endpoint_of(value);
        }
    }
    // With no host keyword, or an empty one, the server name the driver reported is parsed
    // instead.
    if (!named || named->host.empty()) named = endpoint_of(server_name);
    // A port inside the host value beats PORT, which beats the default: host db with PORT=6000 on
    // PostgreSQL gives 6000, and with neither it gives 5432.
    if (named->port == 0) named->port = port.value_or(0);
    // The DBMS name decides the database, and the DRIVER value only when that name is blank.
    const Database database = database_of(trimmed(dbms_name).empty() ? std::string_view(driver.value_or("")) : dbms_name);
    if (named->port == 0) named->port = default_port(database);
    // nullopt means no TCP endpoint; a host whose port stays 0 is still returned, and
    // server_socket_inode then finds nothing for it.
    if (!names_network_host(*named, database)) return std::nullopt;
    return named;
}

std::vector<IpAddress> resolve_host(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A failed lookup gives no addresses, so no socket can match the host.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return {};
    std::vector<IpAddress> addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        IpAddress address{};
        if (entry->ai_family == AF_INET) {
            address[10] = address[11] = 0xff;
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            std::memcpy(address.data() + 12, &v4->sin_addr, 4);
        } else if (entry->ai_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            std::memcpy(address.data(), &v6->sin6_addr, 16);
        } else {
            continue;
        }
        // An address listed more than once is kept once.
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    return addresses;
}

} // namespace dovrel::odbc
