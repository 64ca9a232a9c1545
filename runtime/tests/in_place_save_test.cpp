// A save that must write the user's file in place (it has other names, another owner or group, or a
// folder we may not write) never leaves the user without one whole copy of it: a size limit or a full
// disk refuses the save before a byte changes, and a save killed halfway leaves the old content in a
// copy. Each save runs in a child process, as nobody when the test runs as root, so that the limit and
// the kill hit the child alone.

#include "runtime/durable_file.h"
#include "runtime/tests/folder_names.h"
#include "runtime/in_place_write.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace dovrel::durable {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr uid_t kStranger = 4242;  // neither we nor nobody
constexpr rlim_t kSizeLimit = 4096;

// The saver: nobody when we are root (root writes any file, and may give any owner), else ourselves.
uid_t saver() { return ::geteuid() == 0 ? kNobody : ::geteuid(); }
gid_t saver_group() { return ::geteuid() == 0 ? kNobody : ::getegid(); }

using test::names_in;

// Lines of a rule file, about as long as the sample's.
std::string rules_text(const std::string& tag, std::size_t lines) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) text += tag + " rule " + std::to_string(i) + " {} {edit:mark " + tag + "}\n";
    return text;
}

struct ChildSave {
    bool exited = false;  // false: a signal ended it
    int signal = 0;
    bool saved = false;
    std::string error;
};

// Runs save in a child process as the saver, with its own data folder and the given file size limit.
ChildSave save_in_child(const std::string& data_home, rlim_t size_limit, const std::function<Status()>& save) {
    int report[2];
    EXPECT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                                 ::setresuid(kNobody, kNobody, kNobody) != 0)) {
            ::_exit(3);
        }
        const struct rlimit limit = {size_limit, RLIM_INFINITY};
        if (size_limit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        const Status saved = save();
        const std::string text = saved ? std::string() : saved.error();
        (void)!::write(report[1], text.data(), text.size());
        ::_exit(saved ? 0 : 1);
    }
    ::close(report[1]);
    ChildSave result;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(report[0], buffer, sizeof buffer)) > 0) result.error.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    result.exited = WIFEXITED(status);
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.saved = result.exited && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(!result.exited || WEXITSTATUS(status) != 3) << "the child could not become the saver";
    return result;
}

// Why the file is written in place (or not).
enum class Reason { atomic, second_hard_link, other_owner, other_group, folder_not_writable };

struct LimitRow {
    const char* name;
    Reason reason;
};
void PrintTo(const LimitRow& row, std::ostream* out) { *out << row.name; }

class InPlaceSaveTest : public testing::TestWithParam<LimitRow> {
protected:
    void SetUp() override {
        // The saver may be nobody: it must reach the test's folders.
        fs::permissions(test::scratch_dir(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        m_dir = test::make_scratch_subdir(std::string("in-place-") + GetParam().name);
        m_folder = m_dir + "/folder";
        m_data = m_dir + "/data";
        fs::create_directories(m_folder);
        fs::create_directories(m_data);
        m_file = m_folder + "/rules.dvr";
        ASSERT_TRUE(write_file(m_file, m_old, 0644));
        for (const std::string& path : {m_dir, m_folder, m_data, m_file}) {
            ASSERT_EQ(::chown(path.c_str(), saver(), saver_group()), 0) << path;
        }
    }

    // Gives the file its reason to be written in place; false: the row cannot be made here.
    bool make_reason(Reason reason) {
        if ((reason == Reason::other_owner || reason == Reason::other_group) && ::geteuid() != 0) return false;
        if (reason == Reason::second_hard_link) {
            EXPECT_EQ(::link(m_file.c_str(), other_name().c_str()), 0);
        }
        if (reason == Reason::other_owner) {
            EXPECT_EQ(::chown(m_file.c_str(), kStranger, kStranger), 0);
            EXPECT_EQ(::chmod(m_file.c_str(), 0666), 0);
        }
        if (reason == Reason::other_group) {
            EXPECT_EQ(::chown(m_file.c_str(), saver(), kStranger), 0);
            EXPECT_EQ(::chmod(m_file.c_str(), 0664), 0);
        }
        if (reason == Reason::folder_not_writable) {
            EXPECT_EQ(::chmod(m_folder.c_str(), 0555), 0);
        }
        return true;
    }
    void TearDown() override { ::chmod(m_folder.c_str(), 0755); }

    std::string other_name() const { return m_dir + "/other.dvr"; }
    std::string copies() const { return m_data + "/dovrel/save-copies"; }
    std::vector<std::string> copies_kept() const { return fs::exists(copies()) ? names_in(copies()) : std::vector<std::string>{}; }

    std::string m_dir, m_folder, m_data, m_file;
    const std::string m_old = rules_text("old", 30);  // 1,000 bytes or so: below the limit
    const std::string m_new = rules_text("new", 400);  // far above it
};

class SaveOverTheSizeLimit : public InPlaceSaveTest {};

// Guards the save that truncated the file first and then ran into the limit (or a full disk): the
// file was cut to the limit, its old rules gone. Now the save is refused, says why, and the file is
// as it was; no copy or temporary file stays. A size limit used to end the program (SIGXFSZ).
TEST_P(SaveOverTheSizeLimit, IsRefusedWithTheReasonAndTheFileStaysWhole) {
    const Reason reason = GetParam().reason;
    if (!make_reason(reason)) GTEST_SKIP() << "giving a file to another owner or group needs root";
    const auto child = save_in_child(m_data, kSizeLimit, [&] { return save_file(m_file, m_new, 0600); });
    ASSERT_EQ(::chmod(m_folder.c_str(), 0755), 0);

    EXPECT_TRUE(child.exited) << "ended by signal " << child.signal;
    EXPECT_FALSE(child.saved);
    EXPECT_EQ(child.error, "cannot write \"" + m_file + "\": " + std::strerror(EFBIG));
    const std::string after = test::read_text_file(m_file);
    EXPECT_TRUE(after == m_old) << "the file has " << after.size() << " bytes, not the old " << m_old.size();
    if (reason == Reason::second_hard_link) {
        EXPECT_TRUE(test::read_text_file(other_name()) == m_old);
    }
    EXPECT_EQ(names_in(m_folder), std::vector<std::string>{"rules.dvr"});
    EXPECT_TRUE(copies_kept().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, SaveOverTheSizeLimit,
    testing::Values(
        // replaced whole: the temporary file runs into the limit, the file is not touched
        LimitRow{"atomic", Reason::atomic},
        // ln rules.dvr other.dvr: both names must keep the rules
        LimitRow{"second_hard_link", Reason::second_hard_link},
        // a file of another user that we may write (0666)
        LimitRow{"other_owner", Reason::other_owner},
        // our file in a group we are no member of
        LimitRow{"other_group", Reason::other_group},
        // a writable file in a folder we may not write
        LimitRow{"folder_not_writable", Reason::folder_not_writable}),
    [](const auto& info) { return std::string(info.param.name); });

class SaveKilledHalfway : public InPlaceSaveTest {};

// Guards the in-place save that truncated the file and then wrote it: a kill (or a power cut) in
// between left neither the old rules nor the new ones. Now the old content is in a synced copy
// before the file changes, and the next save, once its content is synced, removes that copy.
TEST_P(SaveKilledHalfway, LeavesTheOldContentInACopyUntilASaveEnds) {
    const Reason reason = GetParam().reason;
    if (!make_reason(reason)) GTEST_SKIP() << "giving a file to another owner or group needs root";
    struct stat file {};
    ASSERT_EQ(::stat(m_file.c_str(), &file), 0);
    const std::string copy = reason == Reason::folder_not_writable
                                 ? copies() + "/rules.dvr." + std::to_string(file.st_dev) + "-" +
                                       std::to_string(file.st_ino) + ".dovrel-old"
                                 : m_folder + "/rules.dvr.dovrel-old";

    const auto killed = save_in_child(m_data, RLIM_INFINITY, [&] {
        g_in_place_write_seam = [] { ::raise(SIGKILL); };
        return save_file(m_file, m_new, 0600);
    });
    ASSERT_EQ(killed.signal, SIGKILL) << "the save was not stopped halfway: " << killed.error;
    const std::string cut = test::read_text_file(m_file);
    EXPECT_NE(cut, m_old);  // stopped in the middle: the file is neither
    EXPECT_NE(cut, m_new);
    EXPECT_EQ(test::read_text_file(copy), m_old);

    const auto again = save_in_child(m_data, RLIM_INFINITY, [&] { return save_file(m_file, m_new, 0600); });
    ASSERT_TRUE(again.saved) << again.error;
    EXPECT_EQ(test::read_text_file(m_file), m_new);
    if (reason == Reason::second_hard_link) {
        EXPECT_EQ(test::read_text_file(other_name()), m_new);
    }
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(names_in(m_folder), std::vector<std::string>{"rules.dvr"});
    EXPECT_TRUE(copies_kept().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, SaveKilledHalfway,
    testing::Values(
        // the copy beside the file
        LimitRow{"second_hard_link", Reason::second_hard_link},
        LimitRow{"other_owner", Reason::other_owner},
        // the copy in the user's data folder
        LimitRow{"folder_not_writable", Reason::folder_not_writable}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace dovrel::durable
