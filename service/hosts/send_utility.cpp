/*
 * Command-line utility that queues a message with a dovrel service. run_send_utility handles
 * -clean (emptying the machine spool folders) and the usage text, then pairs of options followed
 * by the recipient and the text, checking the recipient and options before anything is sent. For
 * the machine-wide service ("nt") it writes a spool file into the port's spool folder, the port
 * coming from -via or the LastNT value; for the desktop service it sends a push_sms command over
 * IPC to the named or first found server. All output goes through io.print, so send_utility_main
 * only adds writing each line to stdout.
 */
#include "service/hosts/send_utility.h"

#include "platform/file_util.h"
#include "platform/ipc_client.h"
#include "platform/port_paths.h"
#include "platform/registry.h"
#include "runtime/message_types.h"
#include "runtime/tcl_values.h"
#include "runtime/text.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace dovrel::service {

namespace fs = std::filesystem;

std::string send_usage_text() {
    return "\n"
           "SMSSend - command line utility to send out messages with\n"
           "Dovrel.\n"
           "\n"
           "Usage:\n"
           "\n"
           "    smssend <options> <recipient>  \"message text\"\n"
           "\tto send out a message\n"
           "    smssend -clean\n"
           "\tto clean up the spool directory of Dovrel NT service\n"
           "\n"
           "where <recipient> stands for target phone number.\n"
           "\n"
           "NB: Don't add any formatting characters to the number!\n"
           "Use 4930123456 instead of (4930)123-456.\n"
           "The number can be started with + (international prefix),\n"
           "all other characters must be digits.\n"
           "\n"
           "Command-line options:\n"
           "\n"
           "    -service nt/desktop\t    use NT or desktop service to send a message\n"
           "    -via COMn\t\t    use service that uses a specific COM-port.\n"
           "    -alert   yes/no         send flash (alert) message\n";
}

namespace {

// "COM3:" and ":com3:" name port com3.
std::string port_of_via(const std::string& via) {
    // Lowercased and stripped of colons at either end: ":COM3:" gives "com3", while a text of
    // colons alone gives an empty port.
    std::string port = ascii_lower(via);
    while (!port.empty() && port.front() == ':') port.erase(port.begin());
    while (!port.empty() && port.back() == ':') port.pop_back();
    return port;
}

// Empties the per-port spool folders of the machine-wide services; only regular files go. The files
// that stay (a user without the right to remove them) are the error.
Status clean_spool() {
    std::error_code ec;
    std::string kept;
    for (const auto& dir : fs::directory_iterator(platform::machine_spool_root(), ec)) {
        const std::string name = dir.path().filename().string();
        // Only folders whose name starts with DOVREL. are entered; symbolic links to folders are
        // passed over.
        if (name.rfind("DOVREL.", 0) != 0 || !dir.is_directory(ec) || dir.is_symlink(ec)) continue;
        std::error_code listing;
        for (const auto& file : fs::directory_iterator(dir.path(), listing)) {
            std::error_code removed;
            // A file counts as kept only when remove reports an error; a file already gone (remove
            // false, no error) is no failure.
            if (file.is_regular_file(ec) && !file.is_symlink(ec) && !fs::remove(file.path(), removed) && removed) {
                kept += "\n" + file.path().string() + ": " + removed.message();
            }
        }
        // A folder that cannot be listed is reported as well, after whatever of its files were
        // already handled.
        if (listing) kept += "\n" + dir.path().string() + ": " + listing.message();
    }
    if (!kept.empty()) return make_error("Can't clean the spool:" + kept);
    return ok_status();
}

// The spool file: recipient, the option line, the text without a final line end.
std::string spool_content(const std::string& recipient, const std::string& text, bool alert) {
    // Without alert the option line is empty, so the file always has three parts, for example
    // "4930123\n-alert 1\nHello".
    return recipient + "\n" + (alert ? "-alert 1" : "") + "\n" + text;
}

Status write_spool_file(const std::string& spool_dir, const std::string& content) {
    static std::atomic<int> commands{0};
    const long pid = static_cast<long>(::getpid());
    // Names are pid_count_n: the process-wide counter grows with every attempt and n steps by the
    // pid, so each retry in one process gets a fresh name.
    long n = 1;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string name = std::to_string(pid) + "_" + std::to_string(++commands) + "_" + std::to_string(n);
        // Written under a dot name, which a spool scan never takes, and linked into place.
        auto created = platform::create_file_exclusively(spool_dir + name, content, 0660);
        // Only a taken name is tried again: any other failure may follow a file that is already queued.
        if (created.error_code() != ErrorCode::exists) return created;
        n += pid;
    }
    return make_error("no free spool file name");
}

} // namespace

int run_send_utility(const std::vector<std::string>& args, const SendUtilityIo& io) {
    if (args.size() == 1 && args[0] == "-clean") {
        io.print("Cleaning the spool.");
        if (auto cleaned = clean_spool(); !cleaned) {
            io.print(cleaned.error());
            return 1;
        }
        return 0;
    }
    if (args.empty() || args[0] == "/?") {
        std::string usage = send_usage_text();
        // The usage text's final line end goes, since send_utility_main ends each printed line
        // itself.
        usage.pop_back();
        io.print(usage);
        return 0;
    }
    // After zero or more option pairs come the recipient and the text, so the count must be even
    // and at least two: "-via COM2 4930 hi" is four.
    if (args.size() < 2 || args.size() % 2 != 0) {
        io.print("Error in startup script: options must come in pairs before the recipient and the text");
        return 1;
    }
    const std::string recipient = args[args.size() - 2];
    const std::string text = args.back();
    std::string service = "nt", via, alert_text = "no";
    // i + 2 < size stops before the recipient; a later repeat of an option overrides an earlier
    // one.
    for (size_t i = 0; i + 2 < args.size(); i += 2) {
        if (args[i] == "-service") service = args[i + 1];
        else if (args[i] == "-via") via = args[i + 1];
        else if (args[i] == "-alert") alert_text = args[i + 1];
        // Still accepted, but a mistyped "-via" should not send through another port unnoticed.
        else io.print("Ignoring unknown option " + args[i] + " (the options are -service, -via and -alert)");
    }
    // The spool file is line-based: a line break in a recipient or option would forge its option line.
    if (!is_phone_number(recipient)) {
        io.print("The recipient \"" + recipient + "\" is not a phone number: use digits, with + in front of an international number");
        return 1;
    }
    // Each option name and value is checked; the recipient was checked already, and the text is
    // the file's last part, where line breaks do no harm.
    for (size_t i = 0; i + 2 < args.size(); ++i) {
        if (args[i].find_first_of("\r\n") != std::string::npos) {
            io.print("Options must not contain line breaks");
            return 1;
        }
    }
    auto alert = tcl::get_boolean(alert_text);
    if (!alert) {
        io.print("-alert must be yes or no");
        return 1;
    }

    if (service == "nt") {
        // -via wins over the LastNT value written at the machine service's start; a -via of colons
        // alone falls back to LastNT too.
        std::string port = via.empty() ? std::string() : port_of_via(via);
        if (port.empty()) {
            platform::Registry registry;
            port = ascii_lower(
                registry.read(platform::Hive::local_machine, platform::kProductKey, "LastNT").value_or(""));
        }
        auto number = platform::parse_port_name(port);
        if (port.empty() || !number) {
            io.print("Can't determine port.\nUse -via COMn: to specify it explicitly");
            return 1;
        }
        io.print("Spooling...");
        const std::string spool_dir = platform::port_paths(platform::RunAs::machine, *number).spool_dir;
        if (!write_spool_file(spool_dir, spool_content(recipient, text, *alert))) {
            io.print("Can't write to spool directory. \nCheck if you have permissions to write to " + spool_dir + ".");
            return 1;
        }
        io.print("Message was queued for sending.");
        return 0;
    }
    if (service == "desktop") {
        std::string server;
        if (!via.empty()) {
            // With -via the server name is built without checking the port, so a wrong one only
            // shows as a failed send.
            server = "dovrel." + port_of_via(via);
        } else {
            auto found = platform::ipc_find_server("dovrel.*");
            if (!found) {
                io.print("Can't connect to any desktop service. Is it really running?");
                return 1;
            }
            server = *found;
        }
        std::vector<std::string> push{"push_sms", recipient, text};
        if (*alert) {
            push.push_back("-alert");
            push.push_back("1");
        }
        // The push is wrapped as a thread::send to $thrdDb, with the variable left unexpanded
        // here; io.desktop_wait bounds the wait for the answer.
        auto sent = platform::ipc_send(server, tcl::merge_list({"thread::send", "$thrdDb", tcl::merge_list(push)}),
                                       io.desktop_wait);
        // An unanswered send gets its own exit code, because the message may already be queued and
        // repeating it could send it twice.
        if (sent.error_code() == ErrorCode::unanswered) {
            io.print(sent.error() +
                     ": The desktop service may have the message but did not confirm it. It may still be sent: do not send it again.");
            return kSendExitUnconfirmed;
        }
        if (!sent) {
            io.print(sent.error() + ": Can't connect to the desktop service. Is it really running?");
            return 1;
        }
        io.print("Message was queued for sending.");
        return 0;
    }
    io.print("Unknown service kind \"" + service + "\": use -service nt or -service desktop");
    return 1;
}

int send_utility_main(int, char**, std::vector<std::string> args) {
    SendUtilityIo io{[](const std::string& line) {
        std::fputs(line.c_str(), stdout);
        std::fputs("\n", stdout);
        std::fflush(stdout);
    }};
    return run_send_utility(args, io);
}

} // namespace dovrel::service
