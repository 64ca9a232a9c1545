/*
 * Tests a file-backed registry with two hives kept in separate folders. Keys are backslash paths.
 * Key and value names compare without case but keep the spelling of their first write. Values come
 * back byte for byte in the order they were first written. Damaged key files decode to errors, and
 * concurrent writer processes lose nothing. Each test gets a fresh scratch folder holding the user
 * and machine hive folders.
 */
#include "platform/registry.h"
#include "platform/registry_file.h"
#include "testsupport/scratch_env.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace registry_test {

using namespace dovrel::platform;

namespace {

// Each test builds its own Registry over a new scratch subfolder, so no test sees another's keys.
class RegistryTest : public testing::Test {
protected:
    // m_dir is declared before m_registry, and members are initialised in declaration order, so
    // m_dir is already set when the hive roots are built from it.
    RegistryTest()
        : m_dir(dovrel::test::make_scratch_subdir("registry")),
          m_registry(RegistryRoots{m_dir + "/user", m_dir + "/machine"}) {}
    std::string m_dir;
    Registry m_registry;
};

constexpr std::string_view kKey = "Software\\Brannick\\Dovrel\\COM1";

} // namespace

struct OddValue {
    const char* name;
    std::string text;
};

// Joins the scratch fixture with the rows of odd texts.
class RegistryValueRoundTrip : public RegistryTest, public testing::WithParamInterface<OddValue> {};

// Texts that the settings pages store: Tcl dictionaries with braces, paths with backslashes,
// SQL with line ends, and bytes a line-based format would break on.
TEST_P(RegistryValueRoundTrip, ValueComesBackByteForByte) {
    const std::string& text = GetParam().text;
    ASSERT_TRUE(m_registry.write(Hive::current_user, kKey, "Plugin.x", text).ok());
    auto back = m_registry.read(Hive::current_user, kKey, "Plugin.x");
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, text);
    // and under a value name made of the same characters
    ASSERT_TRUE(m_registry.write(Hive::local_machine, kKey, text, "v").ok());
    EXPECT_EQ(m_registry.read(Hive::local_machine, kKey, text).value_or("?"), "v");
}

INSTANTIATE_TEST_SUITE_P(
    Values, RegistryValueRoundTrip,
    testing::Values(OddValue{"empty", ""}, OddValue{"line_parameters_with_commas", "9600,n,8,1,none-"},
                    OddValue{"windows_path_backslashes", "C:\\rules\\a b\\x.dvr\\"},
                    OddValue{"tcl_dict_with_braces", "enable 1 port 8090 bind {127.0.0.1} x \\{ y \"}\""},
                    OddValue{"sql_with_line_ends", "select 1\nfrom t\r\n;\n"},
                    OddValue{"length_prefix_lookalike", "12:abc\n3:x\n"},
                    OddValue{"nul_and_control_bytes", std::string("a\0b\x01\x7f", 5)},
                    OddValue{"utf8_text", "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC \xF0\x9F\x98\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

// The second write goes through a differently cased key path and value name. It must reach the
// same value: one value remains, holding "/b.dvr", under the first spelling "LastFileName".
TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirFirstCase) {
    ASSERT_TRUE(m_registry.write(Hive::current_user, kKey, "LastFileName", "/a.dvr").ok());
    ASSERT_TRUE(m_registry.write(Hive::current_user, "SOFTWARE\\brannick\\DOVREL\\com1", "lastfilename", "/b.dvr").ok());
    auto values = m_registry.values(Hive::current_user, "software\\BRANNICK\\dovrel\\Com1");
    ASSERT_TRUE(values.ok()) << values.error();
    ASSERT_EQ(values->size(), 1u);
    EXPECT_EQ((*values)[0].first, "LastFileName");
    EXPECT_EQ((*values)[0].second, "/b.dvr");
    auto subkeys = m_registry.subkeys(Hive::current_user, "Software\\Brannick\\Dovrel");
    ASSERT_TRUE(subkeys.ok());
    EXPECT_EQ(*subkeys, std::vector<std::string>{"COM1"});
    // Unicode names fold too (the Windows registry folds beyond ASCII).
    ASSERT_TRUE(m_registry.write(Hive::current_user, kKey, "\xC3\x84pfel", "1").ok());
    EXPECT_EQ(m_registry.read(Hive::current_user, kKey, "\xC3\xA4PFEL").value_or("?"), "1");
}

// Overwriting PortSettings keeps its place, a new name goes to the end, and a delete under another
// case removes Plugin.w50soap. The expected order is PortSettings, Plugin.pin, Plugin.basic.
TEST_F(RegistryTest, ValuesKeepTheOrderOfFirstWrite) {
    ASSERT_TRUE(m_registry.write_values(Hive::local_machine, kKey,
                                        {{"Plugin.w50soap", "a"}, {"PortSettings", "b"}, {"Plugin.pin", "c"}})
                    .ok());
    ASSERT_TRUE(m_registry.write(Hive::local_machine, kKey, "PortSettings", "B").ok());
    ASSERT_TRUE(m_registry.write(Hive::local_machine, kKey, "Plugin.basic", "d").ok());
    ASSERT_TRUE(m_registry.delete_value(Hive::local_machine, kKey, "plugin.W50SOAP").ok());
    auto values = m_registry.values(Hive::local_machine, kKey);
    ASSERT_TRUE(values.ok());
    EXPECT_EQ(*values, (RegistryValues{{"PortSettings", "B"}, {"Plugin.pin", "c"}, {"Plugin.basic", "d"}}));
}

// A missing key and a missing value in an existing key give different error texts.
TEST_F(RegistryTest, MissingKeysAndValuesAreErrors) {
    EXPECT_EQ(m_registry.read(Hive::current_user, kKey, "x").error(), "unable to open key: no such key");
    EXPECT_FALSE(m_registry.delete_value(Hive::current_user, kKey, "x").ok());
    EXPECT_FALSE(m_registry.delete_key(Hive::current_user, kKey).ok());
    EXPECT_FALSE(m_registry.values(Hive::current_user, kKey).ok());
    EXPECT_FALSE(m_registry.key_exists(Hive::current_user, kKey));
    ASSERT_TRUE(m_registry.write(Hive::current_user, kKey, "a", "1").ok());
    EXPECT_EQ(m_registry.read(Hive::current_user, kKey, "b").error(), "unable to get value: no such value");
    EXPECT_FALSE(m_registry.delete_value(Hive::current_user, kKey, "b").ok());
    // Hives are separate stores.
    EXPECT_FALSE(m_registry.key_exists(Hive::local_machine, kKey));
    // A path with an empty name is no key.
    EXPECT_FALSE(m_registry.write(Hive::current_user, "Software\\\\X", "a", "1").ok());
}

// Deleting COM2 through a lower-case path also removes COM2\Deep. The sibling COM1 and the value
// on the parent key stay.
TEST_F(RegistryTest, DeleteKeyRemovesSubkeysAndLeavesSiblings) {
    ASSERT_TRUE(m_registry.write(Hive::current_user, "Software\\Brannick\\Dovrel\\COM1", "a", "1").ok());
    ASSERT_TRUE(m_registry.write(Hive::current_user, "Software\\Brannick\\Dovrel\\COM2\\Deep", "b", "2").ok());
    ASSERT_TRUE(m_registry.write(Hive::current_user, "Software\\Brannick\\Dovrel", "LastNT", "COM2").ok());
    ASSERT_TRUE(m_registry.delete_key(Hive::current_user, "software\\brannick\\dovrel\\com2").ok());
    EXPECT_FALSE(m_registry.key_exists(Hive::current_user, "Software\\Brannick\\Dovrel\\COM2\\Deep"));
    EXPECT_EQ(m_registry.subkeys(Hive::current_user, "Software\\Brannick\\Dovrel").value_or({}),
              std::vector<std::string>{"COM1"});
    EXPECT_EQ(m_registry.read(Hive::current_user, "Software\\Brannick\\Dovrel", "LastNT").value_or("?"), "COM2");
    // Writing again recreates the key from nothing.
    ASSERT_TRUE(m_registry.write(Hive::current_user, "Software\\Brannick\\Dovrel\\COM2", "c", "3").ok());
    // One value: only "c", nothing of the deleted Deep subkey.
    EXPECT_EQ(m_registry.values(Hive::current_user, "Software\\Brannick\\Dovrel\\COM2")->size(), 1u);
}

// Dots, slashes and percent signs are kept as part of a key name, not read as path steps. Each
// name reads back its own value. The listed order matches byte order: '%' before '.' before 'A'
// before 'b' before 'x'.
TEST_F(RegistryTest, SubkeysAreSortedAndKeyNamesCannotLeaveTheHive) {
    for (const char* name : {"b", "A", "../..", "x/y", ".values", "%2E"}) {
        ASSERT_TRUE(m_registry.write(Hive::current_user, std::string("Top\\") + name, "v", name).ok()) << name;
    }
    auto subkeys = m_registry.subkeys(Hive::current_user, "Top");
    ASSERT_TRUE(subkeys.ok());
    EXPECT_EQ(*subkeys, (std::vector<std::string>{"%2E", "../..", ".values", "A", "b", "x/y"}));
    for (const auto& name : *subkeys) {
        EXPECT_EQ(m_registry.read(Hive::current_user, "Top\\" + name, "v").value_or("?"), name);
    }
    // Nothing was written outside the hive's folder.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
        EXPECT_TRUE(entry.path().filename() == "user" || entry.path().filename() == "machine") << entry.path();
    }
}

// After one write, every folder in the user hive must be 0700 and every file 0600. The mask 0777
// drops the file-type bits from st_mode.
TEST_F(RegistryTest, UserHiveIsPrivate) {
    ASSERT_TRUE(m_registry.write(Hive::current_user, kKey, "a", "1").ok());
    const auto mode = [](const std::filesystem::path& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 0777;
    };
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir + "/user")) {
        EXPECT_EQ(mode(entry.path()), entry.is_directory() ? 0700u : 0600u) << entry.path();
    }
}

// Long and short hive prefixes are both read, and the rest of the path is returned unchanged.
// HKEY_USERS is not a supported hive.
TEST_F(RegistryTest, ParsesFullPaths) {
    auto path = parse_registry_path("HKEY_LOCAL_MACHINE\\Software\\Brannick\\Dovrel");
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(path->first, Hive::local_machine);
    EXPECT_EQ(path->second, "Software\\Brannick\\Dovrel");
    EXPECT_EQ(parse_registry_path("hkcu\\X")->first, Hive::current_user);
    EXPECT_FALSE(parse_registry_path("HKEY_USERS\\X").ok());
}

// Rows: damaged files as a crash mid-copy or another program could leave them.
struct BadKeyFile {
    const char* name;
    std::string text;
};
class RegistryBadFile : public testing::TestWithParam<BadKeyFile> {};

// Each row must give an error result from decode_key_file rather than a value.
TEST_P(RegistryBadFile, IsAnErrorNotACrash) { EXPECT_FALSE(decode_key_file(GetParam().text).ok()); }

INSTANTIATE_TEST_SUITE_P(Files, RegistryBadFile,
                         testing::Values(BadKeyFile{"empty", ""}, BadKeyFile{"other_format", "[General]\nx=1\n"},
                                         BadKeyFile{"truncated_field", "dovrel-registry-key 1\n4:CO"},
                                         BadKeyFile{"value_without_data", "dovrel-registry-key 1\n4:COM1\n1:a\n"},
                                         BadKeyFile{"huge_length", "dovrel-registry-key 1\n99999999999:x\n"},
                                         BadKeyFile{"missing_line_end", "dovrel-registry-key 1\n4:COM1x"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Guards the lock around read-modify-write: without it, writers that read the same old file
// overwrite each other's new values.
TEST_F(RegistryTest, ConcurrentWriterProcessesLoseNothing) {
    // 4 writers times 40 values gives 160 values expected in the end.
    constexpr int kWriters = 4;
    constexpr int kValuesEach = 40;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int w = 0; w < kWriters; ++w) {
        auto process = std::make_unique<QProcess>();
        // All writers are started before any is waited for, so they run at the same time. Each
        // gets both hive folders, the key, its own prefix w<n>_ and the count.
        process->start(REGISTRY_WRITER, {QString::fromStdString(m_dir + "/user"), QString::fromStdString(m_dir + "/machine"),
                                         QString::fromStdString(std::string(kKey)), QString("w%1_").arg(w),
                                         QString::number(kValuesEach)});
        writers.push_back(std::move(process));
    }
    for (auto& process : writers) {
        // Each writer has 60 seconds. A nonzero exit shows the writer's standard error.
        ASSERT_TRUE(process->waitForFinished(60000));
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
    }
    auto values = m_registry.values(Hive::local_machine, kKey);
    ASSERT_TRUE(values.ok()) << values.error();
    EXPECT_EQ(values->size(), static_cast<size_t>(kWriters * kValuesEach));
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kValuesEach; ++i) {
            const std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
            // Every value w<w>_<i> must hold i. "lost" marks a value that another writer
            // overwrote.
            EXPECT_EQ(m_registry.read(Hive::local_machine, kKey, name).value_or("lost"), std::to_string(i)) << name;
        }
    }
}

} // namespace registry_test
