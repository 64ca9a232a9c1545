// Every lock of the program (a port's, the registry's and the service manager's file locks, a modem's
// device lock) holds the file its path names: taken while the file is removed or replaced, the lock
// starts over with the file the path names now, and a start that replaces an old lock file never
// takes away a file another start has locked. The removals and locks are interposed here (this test
// program's own unlink and flock) so that the races happen on every run, not by chance.

#include "platform/device_lock.h"
#include "platform/file_util.h"
#include "platform/lock_holder.h"
#include "platform/port_lock.h"
#include "platform/port_paths.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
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
    arm(&Interposed::before_flock, [&path] { replace_file(path); });
    std::shared_ptr<void> lock = row.acquire(path);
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
                        auto lock = FileLock::acquire(path, 0600);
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
        changed.wait_for(lock, std::chrono::seconds(3), [&] { return second_done; });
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

} // namespace
} // namespace dovrel::platform
