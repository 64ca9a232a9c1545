/*
 * Test helpers that run the curl command-line program against a server on 127.0.0.1. curl writes
 * headers and body to numbered scratch files and prints the status and total time through -w; curl
 * reads those back into a CurlReply. run_program wraps QProcess with start and finish timeouts and
 * merges stdout with stderr.
 */
#include "web/tests/curl_client.h"

#include "testsupport/scratch_env.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <atomic>
#include <cstdlib>

namespace dovrel::web::test {

// Case-insensitive lookup over CRLF-separated header lines; the first match wins, leading blanks
// of the value are dropped, and an absent header gives "".
std::string CurlReply::header(const std::string& name) const {
    std::string lower_name;
    for (char c : name) lower_name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t start = 0;
    while (start < headers.size()) {
        size_t end = headers.find("\r\n", start);
        if (end == std::string::npos) end = headers.size();
        std::string line = headers.substr(start, end - start);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string key;
            for (char c : line.substr(0, colon)) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (key == lower_name) {
                size_t value = line.find_first_not_of(' ', colon + 1);
                return value == std::string::npos ? "" : line.substr(value);
            }
        }
        start = end + 2;
    }
    return "";
}

// A missing or unreadable file gives empty text.
std::string read_file(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Returns -1 when the program does not start within 10 s, does not finish within 30 s (it is then
// killed), or does not exit normally; otherwise its exit code.
int run_program(const std::string& program, const std::vector<std::string>& args, std::string* output,
                const std::string& input) {
    QProcess process;
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromStdString(program), list);
    if (!process.waitForStarted(10000)) return -1;
    if (!input.empty()) process.write(input.data(), static_cast<qint64>(input.size()));
    // Closing the write channel gives the program end of input, so one that reads stdin does not
    // wait.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output) *output = process.readAll().toStdString();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

CurlReply curl(int port, const std::string& path, const std::vector<std::string>& extra) {
    // Atomic, so concurrent calls get distinct scratch file names.
    static std::atomic<int> counter{0};
    std::string base = dovrel::test::scratch_dir() + "/curl" + std::to_string(counter++);
    std::vector<std::string> args{"-sS", "--max-time", "20", "-D", base + ".h", "-o", base + ".b",
                                  "-w", "%{http_code} %{time_total}"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("http://127.0.0.1:" + std::to_string(port) + path);
    CurlReply reply;
    std::string out;
    int rc = run_program("curl", args, &out);
    reply.ran = rc == 0;
    char* after_status = nullptr;
    // Output such as "200 0.004531" gives status 200 and seconds 0.004531; strtod starts where
    // strtol stopped.
    reply.status = static_cast<int>(std::strtol(out.c_str(), &after_status, 10));
    reply.seconds = std::strtod(after_status, nullptr);
    reply.headers = read_file(base + ".h");
    // Only the last header block (after a 100 Continue).
    size_t last = reply.headers.rfind("HTTP/", reply.headers.size() > 4 ? reply.headers.size() - 4 : 0);
    if (last != std::string::npos) reply.headers = reply.headers.substr(last);
    reply.body = read_file(base + ".b");
    return reply;
}

} // namespace dovrel::web::test
