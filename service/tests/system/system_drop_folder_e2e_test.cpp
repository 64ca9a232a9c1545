// The drop folder as the members of its group use it: a member (uid 65534 in the folder's group,
// through setpriv) puts something at "failed" and drops a message whose sending fails. The root
// service neither follows nor replaces anything there: root's files stay as they were, the message is
// kept where the log says, and it is not read again.

#include "service/tests/system/system_fixture.h"

#include "platform/port_paths.h"
#include "testsupport/scratch_env.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace dovrel::test {
namespace {

using namespace dovrel::platform;
namespace fs = std::filesystem;

constexpr gid_t kMembers = 4242;
constexpr const char* kMessage = "important.conf";  // named like a file of root's
constexpr const char* kRootsContent = "root's own";

struct FailedCase {
    const char* name;
    // Run by the member in the drop folder before the message comes; $TARGET is a folder only root
    // may enter, holding root's file of the message's name. Empty: root's failed/ is that folder.
    const char* member_makes;
    const char* kept_as;  // where the message ends up, in the drop folder
    const char* why;      // why the log says it is not in failed/ ("" when it is)
};
void PrintTo(const FailedCase& row, std::ostream* out) { *out << row.name; }

class DropFolderE2E : public SystemE2E, public testing::WithParamInterface<FailedCase> {
protected:
    // Each case starts with the drop folder that the service makes.
    void SetUp() override {
        fs::remove_all(port_paths(RunAs::machine, kPort).spool_dir);
        SystemE2E::SetUp();
    }

    // Runs a shell command as the member, in the drop folder; its exit code.
    int as_member(const std::string& command, const std::string& target) {
        QProcess member;
        member.setWorkingDirectory(QString::fromStdString(paths.spool_dir));
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("TARGET", QString::fromStdString(target));
        member.setProcessEnvironment(env);
        member.start("/usr/bin/setpriv", {"--reuid=65534", QStringLiteral("--regid=%1").arg(kMembers), "--clear-groups",
                                          "--", "/bin/sh", "-c", QString::fromStdString(command)});
        if (!member.waitForFinished(30000)) return -1;
        EXPECT_EQ(member.exitCode(), 0) << command << ": " << member.readAllStandardError().toStdString();
        return member.exitCode();
    }
};

// Guards against the root service moving a member's file into any folder, or over root's files, by
// following what the member put at "failed" (a link: the file landed in root's 0700 folder and
// replaced root's file of the same name).
TEST_P(DropFolderE2E, NothingFollowedOrReplaced) {
    if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is missing";
    const FailedCase& row = GetParam();
    const std::string drop = paths.spool_dir.substr(0, paths.spool_dir.size() - 1);
    // The member may reach the drop folder, as on a real machine, and it belongs to their group.
    for (fs::path p = drop; p != p.root_path(); p = p.parent_path()) {
        fs::permissions(p, fs::perms::others_exec, fs::perm_options::add);
        if (p == fs::path(scratch_dir())) break;
    }
    ASSERT_EQ(::chown(drop.c_str(), static_cast<uid_t>(-1), kMembers), 0);

    const std::string target = *row.member_makes ? dir + "/root-only" : drop + "/failed";
    fs::create_directory(target);
    fs::permissions(target, fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(target + "/" + kMessage) << kRootsContent;
    struct stat roots {};
    ASSERT_EQ(::stat((target + "/" + kMessage).c_str(), &roots), 0);
    if (*row.member_makes) {
        ASSERT_EQ(as_member(row.member_makes, target), 0);
    }

    control("reply 0 AT+CMGS +CMS ERROR: 500");
    ASSERT_EQ(as_member(std::string("printf '+4798765432\\n\\nfrom a member' >.m && mv .m ") + kMessage, target), 0);
    const std::string message = drop + "/" + kMessage;
    ASSERT_TRUE(log_has("MsgFile " + message + ": Error")) << log();
    const std::string kept = drop + "/" + row.kept_as;
    const std::string said = "MsgFile " + message + ": " +
                             (*row.why ? "Kept as " + kept + ": \"" + drop + "/failed\" " + row.why : "Moved to " + kept) + "\r\n";
    EXPECT_TRUE(log_has(said)) << said << "\n" << log();

    // Root's folder and file are as they were.
    std::vector<std::string> in_target;
    for (const auto& entry : fs::directory_iterator(target)) in_target.push_back(entry.path().filename().string());
    std::sort(in_target.begin(), in_target.end());
    const std::vector<std::string> expected =
        *row.member_makes ? std::vector<std::string>{kMessage} : std::vector<std::string>{kMessage, std::string(kMessage) + ".1"};
    EXPECT_EQ(in_target, expected);
    struct stat now {};
    ASSERT_EQ(::stat((target + "/" + kMessage).c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, roots.st_ino);
    EXPECT_EQ(now.st_uid, 0u);
    EXPECT_EQ(read_text_file(target + "/" + kMessage), kRootsContent);
    // The message is kept, whole, and not read again: a message dropped after it is the only other send.
    EXPECT_EQ(read_text_file(kept), "+4798765432\n\nfrom a member");
    EXPECT_FALSE(fs::exists(message));
    control("replies-clear");
    const auto probe = drop_spool_file(paths.spool_dir, "after the failure");
    EXPECT_TRUE(wait_for([&] { return sent() == Pairs{probe}; }, 30000)) << log();
    const std::string text = log();
    size_t handed = 0;
    for (auto at = text.find("MsgID " + message + ": For "); at != std::string::npos; at = text.find("MsgID " + message + ": For ", at + 1)) {
        ++handed;
    }
    EXPECT_EQ(handed, 1u) << text;
}

INSTANTIATE_TEST_SUITE_P(
    AtFailed, DropFolderE2E,
    testing::Values(
        FailedCase{"ALinkToRootsFolder", "ln -s \"$TARGET\" failed", ".failed.important.conf",
                   "is a symbolic link, not followed"},
        // Over the size limit, so that the reading does not take it for a message and it stays.
        FailedCase{"AFile", "head -c 1100000 /dev/zero >failed", ".failed.important.conf", "is not a folder"},
        FailedCase{"AFolderOfTheMember", "mkdir failed", ".failed.important.conf", "belongs to another user"},
        // Root's own failed/ holding a file of the message's name: the message goes beside it.
        FailedCase{"RootsFolderWithTheName", "", "failed/important.conf.1", ""}),
    [](const testing::TestParamInfo<FailedCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace dovrel::test
