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

#include <fcntl.h>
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
#include <fstream>
#include <functional>
#include <map>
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

struct User {
    uid_t uid;
    gid_t gid;
};

// Runs save in a child process as the user (the saver unless given), with its own data folder and
// the given file size limit.
ChildSave save_in_child(const std::string& data_home, rlim_t size_limit, const std::function<Status()>& save,
                        User as = {saver(), saver_group()}) {
    int report[2];
    EXPECT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        if (::geteuid() == 0 && as.uid != 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(as.gid, as.gid, as.gid) != 0 ||
             ::setresuid(as.uid, as.uid, as.uid) != 0)) {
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
// The file's time must stay too: the service panel compares it with the installed file's and would
// call the installed rules old (a refused save truncated the file to its own length, which sets it).
TEST_P(SaveOverTheSizeLimit, IsRefusedWithTheReasonAndTheFileStaysWhole) {
    const Reason reason = GetParam().reason;
    if (!make_reason(reason)) GTEST_SKIP() << "giving a file to another owner or group needs root";
    const struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, m_file.c_str(), long_ago, 0), 0);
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
    struct stat after_save {};
    ASSERT_EQ(::stat(m_file.c_str(), &after_save), 0);
    EXPECT_EQ(after_save.st_mtim.tv_sec, long_ago[1].tv_sec) << "the refused save moved the file's time";
    EXPECT_EQ(after_save.st_mtim.tv_nsec, long_ago[1].tv_nsec);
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

// A rule file of one user (the owner) in a folder its group shares, saved in place by another member
// of the group, whose saves are killed halfway; the owner saves between them.
constexpr uid_t kOwner = 65533;
constexpr gid_t kSharedGroup = 4242;

enum class Between { owner_saves, copy_put_back, nothing };

struct SharedRow {
    const char* name;
    bool root_copy_there;  // root left a copy at "rules.dvr.dovrel-old" before it all
    Between between;       // what happens between the member's two killed saves
    // The copies beside the file after the second kill: name and what it holds ("root", "v1" the
    // owner's first version, "v2" the owner's second, "before" the file just before the second save).
    std::map<std::string, std::string> copies;
};
void PrintTo(const SharedRow& row, std::ostream* out) { *out << row.name; }

class SharedFolderSave : public testing::TestWithParam<SharedRow> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "two users sharing a folder needs root";
        fs::permissions(test::scratch_dir(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        m_dir = test::make_scratch_subdir(std::string("shared-") + GetParam().name);
        ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
        m_folder = m_dir + "/shared";
        m_file = m_folder + "/rules.dvr";
        for (const auto& [path, owner] : {std::pair{m_folder, uid_t{0}}, {m_dir + "/member", kNobody},
                                          {m_dir + "/owner", kOwner}}) {
            fs::create_directories(path);
            ASSERT_EQ(::chown(path.c_str(), owner, kSharedGroup), 0);
        }
        ASSERT_EQ(::chmod(m_folder.c_str(), 02770), 0);
        ASSERT_EQ(::chmod((m_dir + "/member").c_str(), 0700), 0);
        ASSERT_EQ(::chmod((m_dir + "/owner").c_str(), 0700), 0);
    }

    ChildSave as_member(const std::string& data, bool killed_halfway) {
        return save_in_child(m_dir + "/member", RLIM_INFINITY, [&, killed_halfway] {
            if (killed_halfway) g_in_place_write_seam = [] { ::raise(SIGKILL); };
            return save_file(m_file, data, 0600);
        }, {kNobody, kSharedGroup});
    }
    ChildSave as_owner(const std::string& data) {
        return save_in_child(m_dir + "/owner", RLIM_INFINITY, [&] { return save_file(m_file, data, 0600); },
                             {kOwner, kSharedGroup});
    }
    // Whether the owner may read the file at path (in a child that became the owner).
    bool owner_reads(const std::string& path) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kSharedGroup, kSharedGroup, kSharedGroup) != 0 ||
                ::setresuid(kOwner, kOwner, kOwner) != 0) {
                ::_exit(3);
            }
            ::_exit(::access(path.c_str(), R_OK) == 0 ? 0 : 1);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::map<std::string, std::string> copies_beside() const {
        std::map<std::string, std::string> copies;
        for (const auto& name : names_in(m_folder)) {
            if (name != "rules.dvr") copies[name] = test::read_text_file(m_folder + "/" + name);
        }
        return copies;
    }

    std::string m_dir, m_folder, m_file;
    const std::string m_v1 = rules_text("v1", 30);
    const std::string m_v2 = rules_text("v2", 60);
    const std::string m_member = rules_text("member", 90);
};

// Guards the copy of an in-place save that took an earlier copy as its own whatever the file held
// since: the owner's newer rules, saved between two interrupted saves of a member, existed nowhere
// after the second one. Now a copy is taken again unless an earlier one of ours holds the file's
// content, the owner may read it, and the member's next whole save removes the member's copies only.
TEST_P(SharedFolderSave, KeepsTheContentBeforeEachCutSaveUntilAWholeOne) {
    const auto& row = GetParam();
    const std::string root_copy = rules_text("root", 10);
    if (row.root_copy_there) {
        ASSERT_TRUE(write_file(m_file + ".dovrel-old", root_copy, 0600));
    }
    ASSERT_TRUE(write_file(m_file, m_v1, 0660));
    ASSERT_EQ(::chown(m_file.c_str(), kOwner, kSharedGroup), 0);

    ASSERT_EQ(as_member(m_member, true).signal, SIGKILL);
    if (row.between == Between::owner_saves) {
        const auto saved = as_owner(m_v2);
        ASSERT_TRUE(saved.saved) << saved.error;
    }
    if (row.between == Between::copy_put_back) {
        // cp rules.dvr.dovrel-old rules.dvr, as the README says
        std::ofstream(m_file, std::ios::binary | std::ios::trunc) << m_v1;
    }
    const std::string before = test::read_text_file(m_file);
    ASSERT_EQ(as_member(m_member, true).signal, SIGKILL);

    std::map<std::string, std::string> expected;
    const std::map<std::string, std::string> contents{{"root", root_copy}, {"v1", m_v1}, {"v2", m_v2}, {"before", before}};
    for (const auto& [name, holds] : row.copies) expected[name] = contents.at(holds);
    const auto copies = copies_beside();
    EXPECT_EQ(copies.size(), expected.size());
    for (const auto& [name, content] : expected) {
        const auto found = copies.find(name);
        if (found == copies.end()) {
            ADD_FAILURE() << "no copy " << name;
            continue;
        }
        EXPECT_TRUE(found->second == content) << name << " does not hold " << row.copies.at(name);
        if (row.copies.at(name) != "root") {
            EXPECT_TRUE(owner_reads(m_folder + "/" + name)) << name;
        }
    }

    const auto whole = as_member(m_member, false);
    ASSERT_TRUE(whole.saved) << whole.error;
    EXPECT_EQ(test::read_text_file(m_file), m_member);
    std::vector<std::string> stays{"rules.dvr"};
    if (row.root_copy_there) stays.push_back("rules.dvr.dovrel-old");
    EXPECT_EQ(names_in(m_folder), stays);
    if (row.root_copy_there) {
        EXPECT_EQ(test::read_text_file(m_file + ".dovrel-old"), root_copy);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SharedFolderSave,
    testing::Values(
        // the owner saved version 2 between: it must be kept beside version 1
        SharedRow{"owner_saved_between", false, Between::owner_saves,
                  {{"rules.dvr.dovrel-old", "v1"}, {"rules.dvr.dovrel-old.1", "v2"}}},
        // the file was put back from the copy: the copy holds it, and serves again
        SharedRow{"copy_put_back", false, Between::copy_put_back, {{"rules.dvr.dovrel-old", "v1"}}},
        // nothing between: the cut file is kept too, never over the whole copy
        SharedRow{"nothing_between", false, Between::nothing,
                  {{"rules.dvr.dovrel-old", "v1"}, {"rules.dvr.dovrel-old.1", "before"}}},
        // root's copy at the first name stays; the member's take the next ones
        SharedRow{"root_copy_there", true, Between::owner_saves,
                  {{"rules.dvr.dovrel-old", "root"}, {"rules.dvr.dovrel-old.1", "v1"}, {"rules.dvr.dovrel-old.2", "v2"}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace dovrel::durable
