#include "gateways/pop3/definitions_file.h"

#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/time.h>

namespace dovrel::pop3 {
namespace {

void write_file(const std::string& path, const std::string& text, long mtime) {
    std::ofstream(path, std::ios::trunc) << text;
    ::chmod(path.c_str(), 0644);
    timeval times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimes(path.c_str(), times);
}

TEST(DefinitionsFile, ReadsOnlyWhenTheTimeChanges) {
    const std::string path = test::make_scratch_subdir("defs") + "/DovrelEMF.txt";
    DefinitionsFile file(path);
    EXPECT_FALSE(file.read_if_changed()->has_value());  // missing: keep what is loaded
    write_file(path, "gate a {}", 1000000);
    EXPECT_EQ(file.read_if_changed()->value_or(""), "gate a {}");
    EXPECT_FALSE(file.read_if_changed()->has_value());
    write_file(path, "gate b {}", 1000001);
    EXPECT_EQ(file.read_if_changed()->value_or(""), "gate b {}");
    ::unlink(path.c_str());
    EXPECT_FALSE(file.read_if_changed()->has_value());
}

// The file runs with the service's rights: one that others can change is refused, once per change.
TEST(DefinitionsFile, RefusesFilesWritableByOthersAndTooLarge) {
    const std::string path = test::make_scratch_subdir("unsafe") + "/DovrelEMF.txt";
    DefinitionsFile file(path, 64);
    write_file(path, "gate a {}", 1000000);
    ::chmod(path.c_str(), 0664);
    auto refused = file.read_if_changed();
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("writable by group or others"), std::string::npos);
    EXPECT_FALSE(file.read_if_changed()->has_value());
    write_file(path, std::string(65, 'x'), 1000002);
    EXPECT_FALSE(file.read_if_changed().ok());
}

// Guards the remedy the refusal asks for: chmod changes no modification time, yet the file that it made
// safe must be read at the next check and not only after its next edit.
TEST(DefinitionsFile, ReadsAgainWhenChmodMakesARefusedFileSafe) {
    const std::string path = test::make_scratch_subdir("chmod") + "/DovrelEMF.txt";
    DefinitionsFile file(path);
    write_file(path, "gate a {}", 1000000);
    ::chmod(path.c_str(), 0666);
    EXPECT_FALSE(file.read_if_changed().ok());
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(file.read_if_changed()->value_or(""), "gate a {}");
    EXPECT_FALSE(file.read_if_changed()->has_value());
}

TEST(DefinitionsFile, PathPerKindOfProcess) {
    EXPECT_EQ(definitions_path(platform::RunAs::machine), std::string(getenv("DOVREL_ROOT")) + "/DovrelEMF.txt");
    EXPECT_EQ(definitions_path(platform::RunAs::desktop), std::string(getenv("XDG_CONFIG_HOME")) + "/dovrel/DovrelEMF.txt");
}

} // namespace
} // namespace dovrel::pop3
