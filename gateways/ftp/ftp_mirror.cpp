/*
 * Implements the mirror over one reused libcurl easy handle. open logs in on the server root. Each
 * step compares the local copy's size with the remote file's size, then fetches the file whole,
 * appends the missing tail with a resumed download, or does nothing. Every request goes through
 * prepare, which resets the shared handle's options, and perform, which turns a libcurl failure
 * into an error text. A failed step closes the handle, so the next step starts with a fresh login.
 * parse_ftp_host stands apart: it only checks and splits a host text.
 */
#include "gateways/ftp/ftp_mirror.h"

#include "runtime/durable_file.h"

#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace dovrel::gateways {

namespace fs = std::filesystem;

namespace {

CURL* handle(void* curl) { return static_cast<CURL*>(curl); }

// Escapes each segment between slashes on its own, so the slashes stay separators. For example "/a
// b/c" becomes "%2Fa%20b/c", and "a/" becomes "a/" because the empty last segment adds nothing.
std::string encode_path(const std::string& path) {
    // libcurl takes the path after the host's "/" as relative to the login folder; "%2F" makes it absolute.
    std::string out = !path.empty() && path.front() == '/' ? "%2F" : "";
    // With a leading slash, the "%2F" already stands for it, so escaping starts behind it.
    std::size_t begin = out.empty() ? 0 : 1;
    // The "<=" lets a trailing empty segment, or an empty path, go through one round instead of
    // being skipped.
    while (begin <= path.size()) {
        std::size_t slash = path.find('/', begin);
        if (slash == std::string::npos)
            slash = path.size();
        if (char* escaped = curl_easy_escape(nullptr, path.data() + begin, static_cast<int>(slash - begin))) {
            out += escaped;
            curl_free(escaped);
        }
        if (slash < path.size())
            out += '/';
        begin = slash + 1;
    }
    return out;
}

std::size_t write_to_file(char* data, std::size_t size, std::size_t count, void* file) {
    // libcurl treats a return smaller than the bytes it handed over as a write error and aborts
    // the transfer, so a short fwrite fails the request.
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

std::size_t write_to_durable_file(char* data, std::size_t size, std::size_t count, void* file) {
    const std::size_t bytes = size * count;
    // Returning 0 on a failed write makes libcurl abort the request with a write error.
    return static_cast<durable::DurableFile*>(file)->write(std::string_view(data, bytes)) ? bytes : 0;
}

// Swallows any body, so requests made only for their replies cannot write anywhere.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

int check_cancel(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(flag);
    // A nonzero return aborts the running transfer. A null flag means the request can never be
    // cancelled.
    return cancel && cancel->load() ? 1 : 0;
}

bool host_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == ':';
}

} // namespace

Result<std::pair<std::string, int>> parse_ftp_host(const std::string& text) {
    const auto bad = make_error("bad FTP host \"" + text + "\"");
    std::string host = text;
    std::string port;
    bool port_given = false;
    // A bracketed host keeps its colons; only a ":" right after the "]" starts a port. For example
    // "[::1]:21" gives host "[::1]" and port "21", while "[::1]x" is rejected.
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string::npos)
            return bad;
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':')
                return bad;
            port = host.substr(close + 2);
            port_given = true;
        }
        host = host.substr(0, close + 1);
    } else if (const std::size_t colon = host.find(':'); colon != std::string::npos) {
        port = host.substr(colon + 1);
        port_given = true;
        host.resize(colon);
    }
    if (host.empty())
        return bad;
    const std::string bare = host.front() == '[' ? host.substr(1, host.size() - 2) : host;
    if (bare.empty())
        return bad;
    for (char c : bare) {
        // A colon is accepted only inside brackets; any other character outside letters, digits,
        // "-", "." and "_" is rejected, such as "@", "/" or a blank.
        if (!host_char(c) || (c == ':' && host.front() != '['))
            return bad;
    }
    int number = 21;
    if (port_given) {
        // At most five digits keeps std::stoi in range, so "99999999999" is rejected here instead
        // of overflowing. The range check then catches "0" and "70000".
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return bad;
        number = std::stoi(port);
        if (number < 1 || number > 65535)
            return bad;
    }
    return std::pair{host, number};
}

FtpMirror::FtpMirror(FtpMirrorSettings settings, const std::atomic<bool>* cancel)
    : m_settings(std::move(settings)), m_cancel(cancel) {
    // curl_global_init must run once per process before any handle exists; call_once also covers
    // mirrors built on several threads at the same time.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

FtpMirror::~FtpMirror() { close(); }

void FtpMirror::close() {
    if (m_curl)
        curl_easy_cleanup(handle(m_curl));
    m_curl = nullptr;
}

std::string FtpMirror::file_url() const {
    return "ftp://" + m_settings.host + ":" + std::to_string(m_settings.port) + "/" + encode_path(m_settings.remote_path);
}

// The handle is reused for every request, so every option one request may change (NOBODY, the
// resume offset, the write callback) is set back here. Otherwise a size query would leave later
// downloads without a body.
void* FtpMirror::prepare(const std::string& url) {
    CURL* curl = handle(m_curl);
    const FtpTransferLimits& limits = m_settings.limits;
    // Cleared so that a failure which writes no message isn't reported with an earlier request's
    // text.
    m_error[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_USERNAME, m_settings.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, m_settings.password.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_error);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // TLS is used when the server offers it and plain FTP when it does not.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L);
    curl_easy_setopt(curl, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    // NOCWD sends the whole path with one command instead of changing folders step by step.
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_ms);
    // This option counts whole seconds: 30000 ms gives 30, and anything under 1000 ms would give
    // 0, so it is raised to 1.
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, limits.response_ms / 1000));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stall_seconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.transfer_ms);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_file_bytes));
    // The progress callback, and with it cancellation, only runs while progress reporting is on.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, check_cancel);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, m_cancel);
    curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    return curl;
}

Status FtpMirror::perform() {
    const CURLcode code = curl_easy_perform(handle(m_curl));
    if (code == CURLE_OK)
        return ok_status();
    // Prefers the detailed text libcurl left in the error buffer, and falls back to the generic
    // text for the code.
    return make_error(m_error[0] ? std::string(m_error) : std::string(curl_easy_strerror(code)));
}

Status FtpMirror::open() {
    close();
    m_curl = curl_easy_init();
    if (!m_curl)
        return make_error("");
    // Logging in on the server's root is the whole of opening; later requests reuse this connection.
    CURL* curl = handle(prepare("ftp://" + m_settings.host + ":" + std::to_string(m_settings.port) + "/"));
    // NOBODY on the root URL makes the request a login and nothing more.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    Status status = perform();
    if (!status.ok())
        close();
    return status;
}

Result<std::int64_t> FtpMirror::remote_size() {
    CURL* curl = handle(prepare(file_url()));
    // Without a body, libcurl only asks the server for the file's size. The size stays -1 when the
    // server gives none, which is reported as unknown.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (Status status = perform(); !status.ok())
        return make_error(status.error());
    curl_off_t size = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) != CURLE_OK || size < 0)
        return make_error("size unknown");
    return static_cast<std::int64_t>(size);
}

Status FtpMirror::download_whole() {
    // Into a side file first, so that the mirror is never a half-fetched copy.
    auto file = durable::DurableFile::create(m_settings.local_path, 0644);
    if (!file)
        return make_error(file.error());
    CURL* curl = handle(prepare(file_url()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_to_durable_file);
    // Points to the DurableFile held inside the Result, which lives until this method returns.
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &*file);
    if (Status status = perform(); !status.ok())
        return status;
    return file->commit();
}

Status FtpMirror::append_from(std::int64_t local_size) {
    std::FILE* file = std::fopen(m_settings.local_path.c_str(), "ab");
    if (!file)
        return make_error("couldn't open \"" + m_settings.local_path + "\"");
    CURL* curl = handle(prepare(file_url()));
    // The resumed download starts at the local size, so only the bytes the copy lacks are fetched
    // and appended, the file being opened in "ab" mode.
    curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(local_size));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_to_file);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    Status status = perform();
    // A transfer error wins over a close error, so only a clean transfer can be turned into a
    // write failure.
    if (std::fclose(file) != 0 && status.ok())
        status = make_error("couldn't write \"" + m_settings.local_path + "\"");
    return status;
}

FtpMirror::Step FtpMirror::step() {
    if (!connected() && !open().ok())
        return Step::connect_failed;
    std::error_code ec;
    Status status = ok_status();
    // If the existence check itself fails, it returns false and the file is fetched whole.
    if (!fs::exists(m_settings.local_path, ec)) {
        status = download_whole();
    } else {
        const auto remote = remote_size();
        const auto local = static_cast<std::int64_t>(fs::file_size(m_settings.local_path, ec));
        // For example local 120 and remote 100 means the remote file was replaced, so it is
        // fetched whole; local 100 and remote 150 appends the 50 bytes from offset 100; equal
        // sizes do nothing.
        if (!remote.ok() || ec)
            status = make_error(remote.error());
        else if (local > *remote)
            status = download_whole();
        else if (local < *remote)
            status = append_from(local);
    }
    if (!status.ok()) {
        // Dropping the connection makes the next step log in again through open.
        close();
        return Step::failed;
    }
    return Step::done;
}

} // namespace dovrel::gateways
