#pragma once
// The web server's access and error logs, for a server on port P in the service's log folder:
// access log "log" P "_" yy.mm.dd (one line per request, Common Log Format with referer and agent),
// switched to a new file 1000 seconds after the end of the day it was opened on, the old file then
// compressed to ".gz"; error log "log" P "_error", never switched. Files are created 0640 and never
// through a symbolic link; each line is written through at once.

#include "runtime/clock.h"
#include "runtime/result.h"
#include "web/server/http_exchange.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace dovrel::web {

class WebLogFiles {
public:
    WebLogFiles(std::string folder, int port, ClockOf<std::chrono::system_clock> clock = &std::chrono::system_clock::now);
    ~WebLogFiles();
    WebLogFiles(const WebLogFiles&) = delete;
    WebLogFiles& operator=(const WebLogFiles&) = delete;

    // Creates the folder when missing and opens both files. On failure the logs stay closed and
    // requests are served without them.
    Status open();

    void access(const HttpRequest& request, int status, std::size_t bytes);
    void error(const std::string& text);

    std::string access_log_path() const;
    std::string error_log_path() const;

private:
    Status open_access_log(std::chrono::system_clock::time_point now);
    void switch_access_log(std::chrono::system_clock::time_point now);

    std::string m_folder;
    int m_port;
    ClockOf<std::chrono::system_clock> m_clock;  // the day of the access log, the error log's stamps
    mutable std::mutex m_mutex;
    int m_access_fd = -1;
    int m_error_fd = -1;
    std::string m_access_path;
    std::chrono::system_clock::time_point m_switch_at;
};

// The file name of the access log for a day: "log" port "_" yy.mm.dd (local time).
std::string access_log_name(int port, std::chrono::system_clock::time_point day);

// Compresses path into path + ".gz" (gzip format) and removes path; neither is followed when a link.
Status gzip_file(const std::string& path);

// Opens path for appending, creating it 0640; refuses a symbolic link.
Result<int> open_log_file(const std::string& path);

} // namespace dovrel::web
