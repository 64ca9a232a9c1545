/*
 * Runs one disposable PostgreSQL cluster for the test process. start makes a folder in /tmp, and
 * as root hands it to nobody. It runs initdb with a random password, then start_once launches
 * postgres on a loopback port and polls postmaster.pid until the server reports ready. spawn forks
 * and execs a child with its output in a log, optionally as another user. wait_exit polls for the
 * child's end with a time limit. m_pid > 0 is the single "running" state that stop_for_now,
 * start_again, freeze and thaw test. shared() keeps the one instance and tears it down at exit.
 */
#include "testsupport/postgres_server.h"

#include "testsupport/free_port.h"
#include "testsupport/odbc_config.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace dovrel::test {

namespace fs = std::filesystem;

namespace {

std::string random_password() {
    std::random_device device;
    std::string text;
    const char* digits = "0123456789abcdef";
    // Builds 24 characters, each picked from the 16 hex digits by device() % 16.
    for (int i = 0; i < 24; ++i) text += digits[device() % 16];
    return text;
}

std::string tail_of(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    // Keeps only the last 2000 bytes so error messages stay short. A missing log gives an empty
    // string.
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

// Starts argv with output to log, as uid/gid when drop is set. The child gets SIGQUIT (a postmaster's
// immediate shutdown) when this process dies, so a crashed test leaves no server behind.
pid_t spawn(const std::vector<std::string>& args, const std::string& log, bool drop, uid_t uid, gid_t gid,
            bool die_with_parent) {
    // The argv array points into args and is built before fork, so the child only has to call
    // exec.
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // O_APPEND lets every start_once attempt add to the same server.log. O_CLOEXEC only marks this
    // descriptor; the copies dup2 makes at 1 and 2 stay open across exec.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) return -1;
    // The log is made to belong to the same user the child will run as.
    if (drop && fchown(out, uid, gid) != 0) {
        close(out);
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
        const int in = open("/dev/null", O_RDONLY);
        if (in >= 0) dup2(in, 0);
        if (drop) {
            // Supplementary groups and the gid must change while the process still has root, that
            // is, before setuid gives it up.
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
        }
        // This is set after the uid change, because Linux clears the parent-death signal when
        // credentials change.
        if (die_with_parent) prctl(PR_SET_PDEATHSIG, SIGQUIT);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out);
    return pid;
}

// Returns true once pid is reaped, or when waitpid fails so a caller cannot wait forever. In that
// case status is not filled. Returns false when limit passes, polling every 20 ms.
bool wait_exit(pid_t pid, int* status, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid) return true;
        if (done < 0) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

Result<PostgresServer*> PostgresServer::shared() {
    // Function-local statics make the first call do the work. Later calls return the kept server
    // or the first failure.
    static std::unique_ptr<PostgresServer> server;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        // The ODBC configuration is installed even when the server then fails to start.
        install_odbc_config();
        server.reset(new PostgresServer());
        if (auto started = server->start(); !started) {
            failure = started.error();
            // reset runs the destructor, which stops whatever started and removes the cluster
            // folder.
            server.reset();
        } else {
            // The exit handler destroys the server, stopping postgres and deleting its folder.
            std::atexit([] { server.reset(); });
        }
    }
    if (!server) return make_error("PostgreSQL test server not available: " + failure);
    return server.get();
}

std::string PostgresServer::connection_string(const std::string& driver, const std::string& database) const {
    return "Driver={" + driver + "};Server=127.0.0.1;Port=" + std::to_string(m_port) +
           ";Database=" + (database.empty() ? m_database : database) + ";UID=" + m_user + ";PWD=" + m_password;
}

std::string PostgresServer::local_connection_string(const std::string& driver) const {
    // m_base is the folder passed as unix_socket_directories, where the server's local socket
    // lives.
    return "Driver={" + driver + "};Servername=" + m_base + ";Port=" + std::to_string(m_port) +
           ";Database=" + m_database + ";UID=" + m_user + ";PWD=" + m_password;
}

Status PostgresServer::stop_for_now() {
    if (m_pid <= 0) return make_error("the server does not run");
    // Only the process is stopped. m_base and the data stay, so start_again can reuse them.
    stop_server();
    return ok_status();
}

Status PostgresServer::start_again() {
    if (m_pid > 0) return make_error("the server runs already");
    // stop() clears m_base once it deletes the cluster.
    if (m_base.empty()) return make_error("the cluster is gone");
    // Clients know the port: it is kept. Another process may hold it for a moment.
    Status started = make_error("not started");
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
        started = start_once(m_port);
    }
    return started;
}

PostgresServer::~PostgresServer() { stop(); }

Status PostgresServer::start() {
    const char* bin = std::getenv("DOVREL_PG_BINDIR");
    // An unset or empty DOVREL_PG_BINDIR falls back to the fixed path.
    m_bin = bin && *bin ? bin : "/usr/lib/postgresql/15/bin";
    if (!fs::exists(m_bin + "/initdb")) return make_error("no initdb in " + m_bin);
    std::string pattern = "/tmp/dovrel-pg-XXXXXX";
    if (!mkdtemp(pattern.data())) return make_error("cannot create a folder for the cluster");
    m_base = pattern;
    if (geteuid() == 0) {
        // The server refuses to run as root: the cluster belongs to nobody.
        const passwd* entry = getpwnam("nobody");
        if (!entry) return make_error("no user nobody to run the server as");
        m_uid = entry->pw_uid;
        m_gid = entry->pw_gid;
        m_drop_privileges = true;
        // initdb runs as nobody and must be able to create data inside this folder.
        if (chown(m_base.c_str(), m_uid, m_gid) != 0) return make_error("cannot hand the cluster folder to nobody");
    }
    m_password = random_password();
    const std::string password_file = m_base + "/pwfile";
    // initdb reads the password from this file. It is removed only after initdb succeeds; on
    // failure, stop() deletes it with the folder.
    std::ofstream(password_file) << m_password << "\n";
    if (m_drop_privileges && chown(password_file.c_str(), m_uid, m_gid) != 0) return make_error("cannot chown pwfile");
    const std::string log = m_base + "/initdb.log";
    // scram-sha-256 makes every client use the password. The false argument lets initdb outlive a
    // crashed test, unlike the server.
    const pid_t pid = spawn({m_bin + "/initdb", "-D", m_base + "/data", "-U", m_user, "--pwfile=" + password_file,
                             "-A", "scram-sha-256", "-E", "UTF8", "--no-locale", "--no-sync", "--no-instructions"},
                            log, m_drop_privileges, m_uid, m_gid, false);
    if (pid < 0) return make_error("cannot start initdb");
    int status = 0;
    if (!wait_exit(pid, &status, std::chrono::seconds(120))) {
        // After the 120 s limit, the child is killed and reaped so no zombie is left.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return make_error("initdb did not finish");
    }
    // Ending through a signal or a nonzero exit code both count as failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return make_error("initdb failed: " + tail_of(log));
    fs::remove(password_file);
    Status started = make_error("not started");
    // Each of up to three attempts asks for a fresh port, since another process may take a port
    // between choosing and binding it.
    for (int attempt = 0; attempt < 3 && !started; ++attempt) started = start_once(free_loopback_port());
    return started;
}

Status PostgresServer::start_once(int port) {
    // m_port is stored before the check, so start_again retries the last port tried.
    m_port = port;
    if (m_port == 0) return make_error("no free port");
    const std::string log = m_base + "/server.log";
    // Durability settings are off and shared memory is small so start-up and tests run fast. The
    // final true makes the server get SIGQUIT if the test process dies.
    m_pid = spawn({m_bin + "/postgres", "-D", m_base + "/data", "-p", std::to_string(m_port), "-c",
                   "listen_addresses=127.0.0.1", "-c", "unix_socket_directories=" + m_base, "-c", "fsync=off", "-c",
                   "synchronous_commit=off", "-c", "full_page_writes=off", "-c", "max_connections=30", "-c",
                   "shared_buffers=16MB"},
                  log, m_drop_privileges, m_uid, m_gid, true);
    if (m_pid < 0) return make_error("cannot start postgres");
    // The postmaster writes "ready" as the status line of postmaster.pid once it takes connections;
    // the file's first line is its pid (a file left by an earlier run of the cluster is not ours).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        // An early exit is reaped here and reported with the log's tail.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return make_error("postgres ended at start: " + tail_of(log));
        }
        std::ifstream pid_file(m_base + "/data/postmaster.pid");
        std::string line;
        std::string pid_line;
        // After the loop, line holds the last of at most eight lines read, and pid_line holds the
        // first.
        for (int i = 0; i < 8 && std::getline(pid_file, line); ++i) {
            if (i == 0) pid_line = line;
        }
        // Matching the pid rejects a postmaster.pid left by an earlier run, as after start_again.
        if (pid_line == std::to_string(m_pid) && line.rfind("ready", 0) == 0) return ok_status();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // After 60 s without ready, the server is stopped so m_pid is -1 again.
    stop_server();
    return make_error("postgres did not get ready: " + tail_of(log));
}

void PostgresServer::stop_server() {
    if (m_pid <= 0) return;
    int status = 0;
    kill(m_pid, SIGINT); // fast shutdown
    // After 15 s, SIGKILL follows and the process is reaped.
    if (!wait_exit(m_pid, &status, std::chrono::seconds(15))) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
}

namespace {

// The processes whose parent is pid (the postmaster's backends and helpers).
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code error;
    // An unreadable /proc leaves error set and gives an empty list. Entries whose names are not
    // all digits are not processes and are skipped.
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // "<pid> (<comm>) <state> <ppid> ...": the name may hold blanks and parentheses.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        long ppid = 0;
        // After the name come the state and then the parent pid. Example: "...) S 1234" with pid
        // 1234 adds this entry.
        if (rest >> state >> ppid && ppid == pid) children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

} // namespace

dovrel::Status PostgresServer::freeze() {
    if (m_pid <= 0) return make_error("postgres is not running");
    // The postmaster first, so that it starts no backend the loop below would miss.
    if (kill(m_pid, SIGSTOP) != 0) return make_error("cannot stop postgres");
    for (pid_t child : children_of(m_pid)) kill(child, SIGSTOP);
    return ok_status();
}

void PostgresServer::thaw() {
    if (m_pid <= 0) return;
    // Children are continued first, then the postmaster, the reverse of freeze.
    for (pid_t child : children_of(m_pid)) kill(child, SIGCONT);
    kill(m_pid, SIGCONT);
}

void PostgresServer::stop() {
    stop_server();
    // DOVREL_KEEP_SCRATCH set to any value keeps the folder and m_base. Clearing m_base makes
    // start_again fail with "the cluster is gone".
    if (!m_base.empty() && !std::getenv("DOVREL_KEEP_SCRATCH")) {
        std::error_code ignored;
        fs::remove_all(m_base, ignored);
        m_base.clear();
    }
}

} // namespace dovrel::test
