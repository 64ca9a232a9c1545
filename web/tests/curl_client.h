#pragma once
// Runs curl (the command) against a test server and returns status, headers and body.

#include <string>
#include <vector>

namespace dovrel::web::test {

struct CurlReply {
    int status = 0;
    std::string headers; // the raw header block of the final response
    std::string body;
    bool ran = false;
    // The request's own time as curl measured it (time_total), without the time to start curl, which
    // on a busy machine can be the larger part.
    double seconds = 0;
    std::string header(const std::string& name) const; // first value, case-insensitive name
};

// url relative to http://127.0.0.1:<port>; extra arguments go before the URL.
CurlReply curl(int port, const std::string& path, const std::vector<std::string>& extra = {});

// The whole content of a file ("" when unreadable).
std::string read_file(const std::string& path);

// Runs a program with arguments and stdin, returns exit code (-1 when it did not run) and output.
int run_program(const std::string& program, const std::vector<std::string>& args, std::string* output,
                const std::string& input = {});

} // namespace dovrel::web::test
