/*
 * Tests WebLogFiles, which keeps a per-port, per-day access log and a per-port error log in one
 * folder. Each test passes a clock lambda that returns a local variable, so changing that variable
 * moves time. The clock drives the file names, the timestamps in entries and the switch to a new
 * daily file, after which the old file is gzip-compressed. Other tests cover creating the folder
 * with 0640 files, keeping outside text inside its error entry, and refusing a symbolic link
 * placed where a log file goes.
 */
#include "web/server/web_log_files.h"

#include "testsupport/scratch_env.h"
#include "web/tests/curl_client.h"

#include <ctime>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace dovrel::web {
namespace {

using SystemClock = std::chrono::system_clock;

// Builds a time point from local calendar fields. Setting tm_isdst to -1 lets mktime work out
// daylight saving for that date, so the same local fields appear in the file names and stamps.
SystemClock::time_point local_time(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return SystemClock::from_time_t(std::mktime(&tm));
}

using test::read_file;

// Reads a gzip file whole. A file that cannot be opened gives an empty string, so the find checks
// that follow fail instead of crashing.
std::string gunzip(const std::string& path) {
    gzFile gz = gzopen(path.c_str(), "rb");
    std::string out;
    char buffer[4096];
    int n;
    while (gz && (n = gzread(gz, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    if (gz) gzclose(gz);
    return out;
}

HttpRequest get(const std::string& path) {
    HttpRequest request;
    request.method = "GET";
    request.path = path;
    request.protocol = "HTTP/1.1";
    request.client_address = "127.0.0.1";
    // The quotes in the agent check that the access log replaces them, as the expected text "agent
    // _quoted_" shows.
    request.user_agent = "agent \"quoted\"";
    return request;
}

TEST(WebLogFiles, NamesCarryPortAndDate) {
    EXPECT_EQ(access_log_name(8090, local_time(2024, 3, 5, 12, 0, 0)), "log8090_24.03.05");
}

TEST(WebLogFiles, CreatesFolderAndFiles0640AndWritesOneLinePerRequest) {
    std::string folder = dovrel::test::make_scratch_subdir("logs1") + "/sub/dir";
    auto now = local_time(2024, 3, 5, 12, 0, 0);
    WebLogFiles logs(folder, 8090, [&] { return now; });
    ASSERT_TRUE(logs.open().ok());
    logs.access(get("/welcome.html"), 200, 123);
    logs.error("not well-formed");
    EXPECT_EQ(logs.access_log_path(), folder + "/log8090_24.03.05");
    EXPECT_EQ(logs.error_log_path(), folder + "/log8090_error");
    std::string line = read_file(logs.access_log_path());
    // Only the text before the zone offset is matched, because the offset depends on the local
    // time zone.
    EXPECT_NE(line.find("127.0.0.1 - - [05/Mar/2024:12:00:00 "), std::string::npos) << line;
    EXPECT_NE(line.find("\"GET /welcome.html HTTP/1.1\" 200 123 \"-\" \"agent _quoted_\"\n"), std::string::npos)
        << line;
    EXPECT_NE(read_file(logs.error_log_path()).find("not well-formed"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(logs.access_log_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// Guards the error log against a request path from outside (the server decodes "%0A" in it): a line
// break continues the entry on an indented line and a control character is shown escaped.
TEST(WebLogFiles, AnErrorTextFromOutsideStaysInItsEntry) {
    std::string folder = dovrel::test::make_scratch_subdir("logs-outside");
    auto now = local_time(2024, 3, 5, 12, 0, 0);
    WebLogFiles logs(folder, 8090, [&] { return now; });
    ASSERT_TRUE(logs.open().ok());
    logs.error("GET /x\n[2024/03/05 12:00:00] forged\x1b[2J: failed");
    EXPECT_EQ(read_file(logs.error_log_path()),
              "[2024/03/05 12:00:00] GET /x\n    [2024/03/05 12:00:00] forged\\x1b[2J: failed\n");
}

// Guards against writing through a link planted where a log file goes.
TEST(WebLogFiles, RefusesASymbolicLink) {
    std::string folder = dovrel::test::make_scratch_subdir("logs2");
    std::string target = folder + "/elsewhere";
    ASSERT_EQ(::symlink(target.c_str(), (folder + "/log8090_error").c_str()), 0);
    WebLogFiles logs(folder, 8090);
    EXPECT_FALSE(logs.open().ok());
    EXPECT_NE(::access(target.c_str(), F_OK), 0) << "the link target was created";
}

TEST(WebLogFiles, SwitchesAfterTheEndOfTheDayAndCompressesTheOldFile) {
    std::string folder = dovrel::test::make_scratch_subdir("logs3");
    auto now = local_time(2024, 3, 5, 23, 0, 0);
    WebLogFiles logs(folder, 8090, [&] { return now; });
    ASSERT_TRUE(logs.open().ok());
    logs.access(get("/a"), 200, 1);
    now = local_time(2024, 3, 6, 0, 10, 0); // before 23:59:59 + 1000 s: same file
    logs.access(get("/b"), 200, 1);
    EXPECT_EQ(logs.access_log_path(), folder + "/log8090_24.03.05");
    // Worked numbers: the day's file stays in use until 1000 s after 23:59:59, which is 00:16:39.
    // At 00:10:00 entries still go to the 05 file; at 00:16:40 the log switches to the 06 file and
    // compresses the old one.
    now = local_time(2024, 3, 6, 0, 16, 40);
    logs.access(get("/c"), 200, 1);
    EXPECT_EQ(logs.access_log_path(), folder + "/log8090_24.03.06");
    EXPECT_NE(::access((folder + "/log8090_24.03.05").c_str(), F_OK), 0);
    std::string old = gunzip(folder + "/log8090_24.03.05.gz");
    EXPECT_NE(old.find("GET /a "), std::string::npos);
    EXPECT_NE(old.find("GET /b "), std::string::npos);
    EXPECT_NE(read_file(logs.access_log_path()).find("GET /c "), std::string::npos);
}

} // namespace
} // namespace dovrel::web
