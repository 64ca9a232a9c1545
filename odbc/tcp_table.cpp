/*
 * Reads the kernel's TCP socket tables into TcpSocketRow values. read_limited reads each file
 * under a size cap, and parse_tcp_table cuts the text into lines. row_of splits each line into
 * words and pulls out the remote address and port, the local port, the state and the inode. A line
 * with any field that fails to parse yields no row.
 */
#include "odbc/tcp_table.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace dovrel::odbc {

namespace {

// A busy host lists about 150 bytes per socket; more than this is not a table we can use.
constexpr std::size_t kMaxTableBytes = 64u << 20;

// Splits on runs of blanks, so repeated, leading or trailing blanks give no empty words.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) break;
        // The last word has no blank after it, so npos is clamped to the line's end.
        const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

template <typename Number>
std::optional<Number> number_of(std::string_view text, int base) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be a number: "1F:" or an empty text is rejected rather than read as a
    // prefix.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// "0100007F" (IPv4) or four such words (IPv6), each the hexadecimal of a 32-bit word as it lies in
// memory on this machine.
std::optional<IpAddress> address_of(std::string_view hex) {
    if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
    IpAddress address{};
    // An IPv4 address fills bytes 12 to 15 behind ten zero bytes and two 0xff bytes, the ::ffff:
    // mapped form; an IPv6 one fills all 16.
    const std::size_t offset = hex.size() == 8 ? 12 : 0;
    if (hex.size() == 8) address[10] = address[11] = 0xff;
    for (std::size_t word = 0; word * 8 < hex.size(); ++word) {
        const auto value = number_of<std::uint32_t>(hex.substr(word * 8, 8), 16);
        if (!value) return std::nullopt;
        // Copying the parsed 32-bit value puts its bytes back in this machine's order, the same
        // order the kernel wrote them in.
        std::memcpy(address.data() + offset + word * 4, &*value, 4);
    }
    return address;
}

std::optional<TcpSocketRow> row_of(std::string_view line) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...
    const auto words = words_of(line);
    if (words.size() < 10) return std::nullopt;
    const std::string_view local = words[1];
    const std::string_view remote = words[2];
    const std::size_t local_colon = local.find(':');
    const std::size_t colon = remote.find(':');
    // The heading line fails here, as its address words hold no colon.
    if (colon == std::string_view::npos || local_colon == std::string_view::npos) return std::nullopt;
    const auto address = address_of(remote.substr(0, colon));
    const auto port = number_of<int>(remote.substr(colon + 1), 16);
    const auto local_port = number_of<int>(local.substr(local_colon + 1), 16);
    const auto state = number_of<int>(words[3], 16);
    const auto inode = number_of<ino_t>(words[9], 10);
    if (!address || !port || !local_port || !state || !inode) return std::nullopt;
    constexpr int tcp_established = 1;
    constexpr int tcp_listen = 10;
    return TcpSocketRow{*inode, *address, *port, *state == tcp_established, *local_port, *state == tcp_listen};
}

std::string read_limited(const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::string text;
    char buffer[65536];
    // A missing file fails at once and gives empty text; a file over the cap stops the loop and
    // also gives empty text, so either adds no rows.
    while (file && text.size() <= kMaxTableBytes) {
        file.read(buffer, sizeof buffer);
        text.append(buffer, static_cast<std::size_t>(file.gcount()));
    }
    return text.size() > kMaxTableBytes ? std::string() : text;
}

} // namespace

std::vector<TcpSocketRow> parse_tcp_table(std::string_view text) {
    std::vector<TcpSocketRow> rows;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (auto row = row_of(text.substr(at, end - at))) rows.push_back(*row);
        at = end + 1;
    }
    return rows;
}

std::vector<TcpSocketRow> read_tcp_tables() {
    std::vector<TcpSocketRow> rows = parse_tcp_table(read_limited("/proc/net/tcp"));
    const auto six = parse_tcp_table(read_limited("/proc/net/tcp6"));
    rows.insert(rows.end(), six.begin(), six.end());
    return rows;
}

} // namespace dovrel::odbc
