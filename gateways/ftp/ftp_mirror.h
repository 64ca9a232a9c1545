#pragma once
// Keeps a local copy of a remote file that only grows (or is replaced): one blocking step at a time
// over one FTP connection (libcurl, passive mode, binary type, TLS when the server offers it).
// Run it off any thread that must stay responsive.

#include "runtime/result.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace dovrel::gateways {

struct FtpTransferLimits {
    long connect_ms = 15000;          // connecting and logging in
    long response_ms = 30000;         // waiting for any one server reply
    long stall_seconds = 30;          // a transfer below one byte a second for this long
    long transfer_ms = 10 * 60 * 1000;  // any one request as a whole
    std::int64_t max_file_bytes = std::int64_t{512} * 1024 * 1024;
};

struct FtpMirrorSettings {
    std::string host;  // name or address
    int port = 21;
    std::string user;
    std::string password;
    std::string remote_path;  // as the server names it; a leading "/" is from the server's root
    std::string local_path;
    FtpTransferLimits limits;
};

// "name", "name:port", "[v6]" or "[v6]:port"; an error for anything that is not a host name.
Result<std::pair<std::string, int>> parse_ftp_host(const std::string& text);

class FtpMirror {
public:
    // cancel, when set from another thread, ends the running request soon.
    FtpMirror(FtpMirrorSettings settings, const std::atomic<bool>* cancel = nullptr);
    ~FtpMirror();
    FtpMirror(const FtpMirror&) = delete;
    FtpMirror& operator=(const FtpMirror&) = delete;

    // Connects and logs in; the error is the client's text (may be empty).
    Status open();
    bool connected() const { return m_curl != nullptr; }
    void close();

    enum class Step { done, connect_failed, failed };
    // Reconnects when needed; fetches the whole file when there is no local copy or the local copy is
    // longer than the remote file; appends the rest when it is shorter. A failure closes the connection.
    Step step();

private:
    void* prepare(const std::string& url);
    Status perform();
    Result<std::int64_t> remote_size();
    Status download_whole();
    Status append_from(std::int64_t local_size);
    std::string file_url() const;

    FtpMirrorSettings m_settings;
    const std::atomic<bool>* m_cancel;
    void* m_curl = nullptr;
    char m_error[256] = {};
};

} // namespace dovrel::gateways
