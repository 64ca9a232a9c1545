// Every lock of the program (a port's, the registry's and the service manager's file locks, a modem's
// device lock) holds the file its path names: taken while the file is removed or replaced, the lock
// starts over with the file the path names now, and a start that replaces an old lock file never
// takes away a file another start has locked. No lock waits without limit for another process, and
// a stop ends the wait. The removals and locks are interposed here (this test program's own unlink
// and flock) so that the races happen on every run, not by chance.

#include "platform/device_lock.h"
#include "platform/direct_service_manager.h"
#include "platform/file_util.h"
#include "platform/lock_holder.h"
#include "platform/port_lock.h"
#include "platform/port_paths.h"
#include "platform/registry.h"
#include "platform/signal_hold.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// What the next unlink or flock of one thread does first; nothing for other threads.
struct Interposed {
    std::mutex mutex;
    std::thread::id thread;
    std::function<void()> before_unlink;
    std::function<void()> before_flock;
};

Interposed& interposed() {
    static Interposed instance;
    return instance;
}

std::function<void()> take_step(std::function<void()> Interposed::*step) {
    Interposed& hook = interposed();
    std::lock_guard lock(hook.mutex);
    if (hook.thread != std::this_thread::get_id() || !(hook.*step)) return {};
    return std::exchange(hook.*step, {});
}

} // namespace

extern "C" int unlink(const char* path) {
    static const auto real = reinterpret_cast<int (*)(const char*)>(::dlsym(RTLD_NEXT, "unlink"));
    if (auto step = take_step(&Interposed::before_unlink)) step();
    return real(path);
}

extern "C" int flock(int fd, int operation) {
    static const auto real = reinterpret_cast<int (*)(int, int)>(::dlsym(RTLD_NEXT, "flock"));
    if (auto step = take_step(&Interposed::before_flock)) step();
    return real(fd, operation);
}

namespace dovrel::platform {
namespace {

void arm(std::function<void()> Interposed::*step, std::function<void()> action) {
    Interposed& hook = interposed();
    std::lock_guard lock(hook.mutex);
    hook.thread = std::this_thread::get_id();
    hook.*step = std::move(action);
}

void write_file(const std::string& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path;
    ::fchmod(fd, mode);
    ::close(fd);
}

// Puts a new file in the path's place, as a process that removes and makes the file anew would.
void replace_file(const std::string& path) {
    const std::string fresh = path + ".fresh";
    write_file(fresh, 0600);
    ASSERT_EQ(::rename(fresh.c_str(), path.c_str()), 0) << path;
}

// The flock this process holds on the file the path names now (found in /proc/locks).
bool this_process_locks(const std::string& path) {
    return lock_holder_text(path).rfind("pid " + std::to_string(::getpid()) + ":", 0) == 0;
}

// Regression: a lock taken on a file that was replaced between its open and its flock held a file no
// one else opens, so a second process could lock the new file and serve the same port or modem.
struct ReplacedRow {
    const char* name;
    std::function<std::string()> path;
    // Takes the lock; holds it until the returned object goes.
    std::function<std::shared_ptr<void>(const std::string& path)> acquire;
};

void PrintTo(const ReplacedRow& row, std::ostream* out) { *out << row.name; }

class LockOfAReplacedFile : public testing::TestWithParam<ReplacedRow> {};

TEST_P(LockOfAReplacedFile, HoldsTheFileThePathNames) {
    const ReplacedRow& row = GetParam();
    const std::string path = row.path();
    bool replaced = false;
    arm(&Interposed::before_flock, [&path, &replaced] {
        replace_file(path);
        replaced = true;
    });
    std::shared_ptr<void> lock = row.acquire(path);
    ASSERT_TRUE(replaced) << row.name << ": the file was not replaced (no flock of this program's own was called)";
    ASSERT_TRUE(lock);
    EXPECT_TRUE(this_process_locks(path)) << row.name << ": the lock is not on the file \"" << path << "\" names";
}

INSTANTIATE_TEST_SUITE_P(
    EveryLock, LockOfAReplacedFile,
    testing::Values(
        // A machine service's port lock in the spool folder.
        ReplacedRow{"PortLock",
                    [] {
                        const std::string path = port_lock_path(RunAs::machine, 61);
                        EXPECT_TRUE(make_directories(path.substr(0, path.rfind('/')), 0755));
                        return path;
                    },
                    [](const std::string&) -> std::shared_ptr<void> {
                        auto lock = PortLock::acquire(RunAs::machine, 61);
                        EXPECT_TRUE(lock) << lock.error();
                        return lock ? std::make_shared<PortLock>(std::move(*lock)) : nullptr;
                    }},
        // The registry's and the service manager's lock files.
        ReplacedRow{"FileLock", [] { return test::make_scratch_subdir("file-lock") + "/registry.lock"; },
                    [](const std::string& path) -> std::shared_ptr<void> {
                        auto lock = FileLock::acquire(path);
                        EXPECT_TRUE(lock) << lock.error();
                        return lock ? std::make_shared<FileLock>(std::move(*lock)) : nullptr;
                    }},
        // A modem's device, here a file in its place.
        ReplacedRow{"DeviceLock",
                    [] {
                        const std::string path = test::make_scratch_subdir("device-lock") + "/ttyModem";
                        write_file(path, 0600);
                        return path;
                    },
                    [](const std::string& path) -> std::shared_ptr<void> {
                        auto lock = DeviceLock::acquire(path);
                        EXPECT_TRUE(lock && lock->held()) << (lock ? std::string("not held") : lock.error());
                        return lock ? std::make_shared<DeviceLock>(std::move(*lock)) : nullptr;
                    }}),
    [](const testing::TestParamInfo<ReplacedRow>& info) { return std::string(info.param.name); });

// Regression: two starts of one port over an old lock file open to others (left by an earlier
// version, 0644) each removed it and made their own; the later removal took away the file the other
// start had just locked, and both served the port.
TEST(PortLockOverAnOldFile, OneOfTwoStartsHoldsIt) {
    const int number = 62;
    const std::string path = port_lock_path(RunAs::machine, number);
    ASSERT_TRUE(make_directories(path.substr(0, path.rfind('/')), 0755));
    write_file(path, 0644);

    std::mutex mutex;
    std::condition_variable changed;
    bool second_done = false;
    Result<PortLock> second = make_error("not started");
    std::thread second_start;
    // The first start's removal waits until the second start has its answer. Where the removal
    // itself keeps the second start from finishing, it goes on after a while: then the second start
    // follows it, which is as good an order as any.
    arm(&Interposed::before_unlink, [&] {
        second_start = std::thread([&] {
            auto result = PortLock::acquire(RunAs::machine, number);
            std::lock_guard lock(mutex);
            second = std::move(result);
            second_done = true;
            changed.notify_all();
        });
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(2), [&] { return second_done; });
    });
    auto first = PortLock::acquire(RunAs::machine, number);
    if (second_start.joinable()) second_start.join();
    ASSERT_TRUE(second_done) << "the old lock file was not replaced";

    const bool first_holds = first && first->held();
    const bool second_holds = second && second->held();
    EXPECT_NE(first_holds, second_holds) << "first: " << (first ? "held" : first.error())
                                         << "; second: " << (second ? "held" : second.error());
    EXPECT_TRUE(this_process_locks(path)) << "the lock is not on the file \"" << path << "\" names";
    const Result<PortLock>& refused = first_holds ? second : first;
    if (!refused) {
        EXPECT_EQ(refused.error_code(), ErrorCode::locked) << refused.error();
    }
}

// A process that holds a flock on a file or folder until it is ended: anyone who may open it (for
// reading is enough) can do that.
class OtherHolder {
public:
    explicit OtherHolder(const std::string& path, int operation = LOCK_EX) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::flock(fd, operation) != 0) ::_exit(1);
            (void)!::write(ready[1], "h", 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        m_holds = m_pid > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~OtherHolder() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    OtherHolder(const OtherHolder&) = delete;
    OtherHolder& operator=(const OtherHolder&) = delete;
    bool holds() const { return m_holds; }

private:
    pid_t m_pid = -1;
    bool m_holds = false;
};

enum class Stop {
    none,
    held,    // SIGTERM held since the start (as the executable does), nothing installed to catch it yet
    caught,  // a SIGTERM handler of the service's noted it
};

struct StartOutcome {
    bool ended = false;  // within the safety limit below
    int status = 0;
    std::string error;   // what the lock reported
};

// Locks in a process of its own, as a service's start would: SIGTERM and SIGHUP held from its first
// moment. With a stop, SIGTERM comes once the lock is tried. A start still running after 30 s (far
// past any limit of the waits) is killed and counts as not ended.
StartOutcome start_that_locks(const std::function<std::string()>& lock, Stop stop) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        hold_service_signals();
        if (stop == Stop::caught) {
            struct sigaction handler {};
            handler.sa_handler = [](int) { note_stop_request(); };
            ::sigaction(SIGTERM, &handler, nullptr);
            release_service_signals();
        }
        arm(&Interposed::before_flock, [&report] { (void)!::write(report[1], "w", 1); });
        const std::string error = lock();
        (void)!::write(report[1], error.data(), error.size());
        ::_exit(error.empty() ? 0 : 1);
    }
    ::close(report[1]);
    StartOutcome outcome;
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (bool stopped = false;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd readable{report[0], POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(report[0], buffer, sizeof buffer);
        if (n <= 0) {
            outcome.ended = true;
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
        if (stop != Stop::none && !stopped && !text.empty()) {
            ::kill(pid, SIGTERM);
            stopped = true;
        }
    }
    ::close(report[0]);
    if (!outcome.ended) ::kill(pid, SIGKILL);
    ::waitpid(pid, &outcome.status, 0);
    outcome.error = text.empty() ? text : text.substr(1);  // after the "w" of the first try
    return outcome;
}

// The lock a start waits for and what its holder blocks.
struct HeldRow {
    const char* name;
    Stop stop;
    // Makes the scene; the path another process then holds.
    std::function<std::string()> prepare;
    // Takes the lock: "" when it was taken, else the error.
    std::function<std::string()> lock;
    // What the error says when the wait ran out, for the held path.
    std::function<std::string(const std::string& held)> says;
};

void PrintTo(const HeldRow& row, std::ostream* out) { *out << row.name; }

class LockHeldByAnotherProcess : public testing::TestWithParam<HeldRow> {};

// Regression: replacing an old lock file waited without limit for the lock of its folder, which any
// user may open and lock (the machine's 0755 spool folder), and a stop held since the start waited
// with it; the registry's and the service manager's waits for their lock files were as blind. (The
// replacement now takes turns on a file of the service's own; another of its processes may hold it.)
TEST_P(LockHeldByAnotherProcess, EndsAtItsLimitOrAtAStop) {
    const HeldRow& row = GetParam();
    const std::string held = row.prepare();
    OtherHolder holder(held);
    ASSERT_TRUE(holder.holds()) << held;
    const StartOutcome outcome = start_that_locks(row.lock, row.stop);
    ASSERT_TRUE(outcome.ended) << row.name << ": the start still waited after 30 s";
    switch (row.stop) {
    case Stop::none:
        ASSERT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 1) << outcome.status;
        EXPECT_NE(outcome.error.find(row.says(held)), std::string::npos) << outcome.error;
        break;
    case Stop::held:
        // Ended by the stop itself, as it would have been without the hold.
        EXPECT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == SIGTERM)
            << outcome.status << ": " << outcome.error;
        break;
    case Stop::caught:
        ASSERT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 1) << outcome.status;
        EXPECT_NE(outcome.error.find("stopped while waiting"), std::string::npos) << outcome.error;
        break;
    }
}

// The machine's spool folder with an old lock file open to others (left by an earlier version);
// the turn that its replacement takes, which another start of the service's holds.
std::string old_port_lock_file() {
    const std::string path = port_lock_path(RunAs::machine, 63);
    const std::string folder = path.substr(0, path.rfind('/'));
    EXPECT_TRUE(make_directories(folder, 0755));
    write_file(path, 0644);
    write_file(folder + "/.replace.lock", 0600);
    return folder + "/.replace.lock";
}

std::string port_lock() {
    auto lock = PortLock::acquire(RunAs::machine, 63);
    return lock ? std::string() : lock.error();
}

std::string turn_held(const std::string& turn) { return "another process holds \"" + turn + "\""; }

// A registry key's lock file, held by another process of the service's own user (an editor, a
// second start).
std::string registry_lock_file() {
    const std::string path = test::make_scratch_subdir("registry-key") + "/.lock";
    write_file(path, 0600);
    return path;
}

std::string registry_lock() {
    auto lock = FileLock::acquire(test::scratch_dir() + "/registry-key/.lock");
    return lock ? std::string() : lock.error();
}

std::string file_held(const std::string& path) { return "\"" + path + "\" is held by another process"; }

// The machine hive of a registry of the test's own, with the key "Probe" that a write made.
Registry probe_registry() {
    const std::string root = test::scratch_dir() + "/old-lock-registry";
    return Registry(RegistryRoots{root + "/user", root + "/machine"});
}

std::string probe_key_folder() { return test::scratch_dir() + "/old-lock-registry/machine/probe"; }

// The key's lock file as an earlier version made it, open to others; its folder.
std::string old_registry_lock_file() {
    std::filesystem::remove_all(test::scratch_dir() + "/old-lock-registry");
    EXPECT_TRUE(probe_registry().write(Hive::local_machine, "Probe", "made", "1"));
    ::chmod((probe_key_folder() + "/.lock").c_str(), 0644);
    return probe_key_folder();
}

// The same, and the turn that its replacement takes, which another writer of the service's holds.
std::string old_registry_lock_turn() {
    const std::string turn = old_registry_lock_file() + "/.replace.lock";
    write_file(turn, 0600);
    return turn;
}

std::string registry_write() {
    const Status written = probe_registry().write(Hive::local_machine, "Probe", "lastMessage", "started");
    return written ? std::string() : written.error();
}

INSTANTIATE_TEST_SUITE_P(
    Waits, LockHeldByAnotherProcess,
    testing::Values(HeldRow{"OldPortLockFile", Stop::none, old_port_lock_file, port_lock, turn_held},
                    HeldRow{"OldPortLockFileHeldStop", Stop::held, old_port_lock_file, port_lock, turn_held},
                    HeldRow{"OldPortLockFileCaughtStop", Stop::caught, old_port_lock_file, port_lock, turn_held},
                    HeldRow{"RegistryLock", Stop::none, registry_lock_file, registry_lock, file_held},
                    HeldRow{"RegistryLockHeldStop", Stop::held, registry_lock_file, registry_lock, file_held},
                    HeldRow{"RegistryLockCaughtStop", Stop::caught, registry_lock_file, registry_lock, file_held},
                    // A write is one wait, not one for each of its tries.
                    HeldRow{"OldRegistryLockFile", Stop::none, old_registry_lock_turn, registry_write, turn_held}),
    [](const testing::TestParamInfo<HeldRow>& info) { return std::string(info.param.name); });

// A lock file that an earlier version left open to others (0644), which another user holds shared.
struct OldFileRow {
    const char* name;
    // Makes the scene; the old lock file's path.
    std::function<std::string()> prepare;
    // What takes the lock: "" when it was done, else the error.
    std::function<std::string()> act;
    // The holder locks the file's folder as well (anyone who may read a folder may lock it).
    bool folder_too = false;
};

void PrintTo(const OldFileRow& row, std::ostream* out) { *out << row.name; }

class OldLockFileHeldByOthers : public testing::TestWithParam<OldFileRow> {};

// Regression: another user's "flock -o -s" on a registry key's old lock file made every write of
// that key wait 100 s (twenty tries of 5 s) and then fail, and a start served its modem minutes late;
// on the service manager's old start lock it kept the port from starting (each start failed after
// 5 s). Such a file is replaced, as the port's lock file is, and nothing waits for its holder. Nor
// for a holder of its folder: the replacement waited for the folder's lock, 5 s at each write of a
// key (a start served its modem 10 s late, its status writes failing).
TEST_P(OldLockFileHeldByOthers, IsReplacedWithoutWaitingForIt) {
    const OldFileRow& row = GetParam();
    const std::string path = row.prepare();
    OtherHolder holder(path, LOCK_SH);
    ASSERT_TRUE(holder.holds()) << path;
    std::optional<OtherHolder> folder_holder;
    if (row.folder_too) {
        folder_holder.emplace(path.substr(0, path.rfind('/')), LOCK_SH);
        ASSERT_TRUE(folder_holder->holds()) << path;
    }
    const StartOutcome outcome = start_that_locks(row.act, Stop::none);
    ASSERT_TRUE(outcome.ended) << row.name << ": still waited after 30 s";
    EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0) << outcome.status << ": " << outcome.error;
    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0) << path;
    EXPECT_EQ(now.st_mode & 0777, 0600u) << path;
}

std::string old_registry_lock_path() { return old_registry_lock_file() + "/.lock"; }

std::string old_port_lock_path() {
    old_port_lock_file();
    return port_lock_path(RunAs::machine, 63);
}

std::string registry_delete_key() {
    const Status deleted = probe_registry().delete_key(Hive::local_machine, "Probe");
    if (!deleted) return deleted.error();
    // Gone with its key: the write that follows makes the key and its lock file anew.
    return registry_write();
}

// A port's service for the direct service manager, whose start lock an earlier version made 0644.
DirectServiceManager start_manager() {
    const std::string root = test::scratch_dir() + "/old-start-lock";
    return DirectServiceManager(Registry(RegistryRoots{root + "/user", root + "/machine"}), root + "/run");
}

std::string old_start_lock() {
    std::filesystem::remove_all(test::scratch_dir() + "/old-start-lock");
    DirectServiceManager manager = start_manager();
    EXPECT_TRUE(manager.create({"dovrel.COM5", "Dovrel Reception Service on COM5", {"/bin/true"}, StartType::on_demand, ""}));
    const std::string run = test::scratch_dir() + "/old-start-lock/run";
    EXPECT_TRUE(make_directories(run, 0755));
    write_file(run + "/dovrel.com5.pid.lock", 0644);
    return run + "/dovrel.com5.pid.lock";
}

std::string service_start() {
    DirectServiceManager manager = start_manager();
    const Status started = manager.start("dovrel.COM5");
    return started ? std::string() : started.error();
}

INSTANTIATE_TEST_SUITE_P(
    EarlierVersions, OldLockFileHeldByOthers,
    testing::Values(OldFileRow{"RegistryWrite", old_registry_lock_path, registry_write},
                    OldFileRow{"RegistryDeleteKey", old_registry_lock_path, registry_delete_key},
                    OldFileRow{"ServiceManagerStart", old_start_lock, service_start},
                    OldFileRow{"RegistryWriteFolderHeldToo", old_registry_lock_path, registry_write, true},
                    OldFileRow{"ServiceManagerStartFolderHeldToo", old_start_lock, service_start, true},
                    OldFileRow{"PortLockFolderHeldToo", old_port_lock_path, port_lock, true}),
    [](const testing::TestParamInfo<OldFileRow>& info) { return std::string(info.param.name); });

} // namespace
} // namespace dovrel::platform
