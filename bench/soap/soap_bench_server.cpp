// The DOVREL service on a free loopback port for soap_bench.py. Outgoing messages go to a counting
// sink (standing in for the modem thread). Prints "port <n>", then answers commands on stdin:
//   rss          -> "rss <kB>"             resident memory of the process
//   fill <n>     -> "filled <n> <kB>"      n incoming messages of 160 characters queued for monitor 1
//   sent         -> "sent <n>"             requests that reached the sink
//   quit
#include "web/dovrel/dovrel_web_worker.h"

#include <atomic>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

using namespace dovrel;
using namespace dovrel::web::dovrel_soap;

namespace {

long rss_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

} // namespace

int main() {
    std::atomic<long> sent{0};
    service::WebServices outlet;
    outlet.pass_outgoing = [&sent](OutgoingRequest, service::WaitingParts) { ++sent; };
    DovrelWebSetup setup;
    setup.config = {true, "0", "127.0.0.1"};
    setup.log_folder = "/tmp/dovrel-soap-bench-logs";
    setup.server_name = "bench";
    DovrelWebWorker worker(setup, outlet);
    if (auto started = worker.start(); !started) {
        std::cerr << started.error() << "\n";
        return 1;
    }
    std::cout << "port " << worker.port() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "rss") {
            std::cout << "rss " << rss_kb() << std::endl;
        } else if (command == "fill") {
            long count = 0;
            words >> count;
            for (long i = 0; i < count; ++i) {
                worker.incoming_sms(IncomingRecord({{"text", std::string(150, 'x') + std::to_string(1000000000 + i)},
                                                    {"peer", "+491701234567"},
                                                    {"timestamp", "26/12/14 17:00:00+04"},
                                                    {"smsc", "+491700000000"}}));
            }
            std::cout << "filled " << count << " " << rss_kb() << std::endl;
        } else if (command == "sent") {
            std::cout << "sent " << sent.load() << std::endl;
        } else if (command == "quit") {
            break;
        }
    }
    return 0;
}
