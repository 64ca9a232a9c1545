/*
 * Tests DataProtection with key files of its own under a scratch directory. It checks sealing and
 * opening in user and machine scope, and the modes of the created key files and folders. It also
 * checks that empty and unmarked values pass through, and that damaged, short or wrong-scope
 * values fail without the secret in the error. The last test covers field-wise protection of named
 * settings pages stored as Tcl dicts.
 */
#include "platform/data_protection.h"
#include "runtime/tcl_values.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace data_protection_test {

using namespace dovrel::platform;

namespace {

class DataProtectionTest : public testing::Test {
protected:
    DataProtectionTest()
        : m_dir(dovrel::test::make_scratch_subdir("protection")),
          m_protection(m_dir + "/user/keys/user.key", m_dir + "/machine/keys/machine.key") {}

    // Masks off the file-type bits, so only permission bits such as 0600 are compared.
    mode_t mode_of(const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 0777;
    }

    std::string m_dir;
    DataProtection m_protection;
};

} // namespace

TEST_F(DataProtectionTest, RoundTripsInBothScopesUnderPrivateKeys) {
    for (const auto scope : {ProtectionScope::user, ProtectionScope::machine}) {
        // The secret holds non-ASCII bytes, braces, a backslash and a newline, all of which must
        // come back unchanged.
        const std::string secret = "p\xC3\xA4ss {w} \\ord\n";
        auto sealed = m_protection.protect(scope, secret);
        ASSERT_TRUE(sealed.ok()) << sealed.error();
        EXPECT_TRUE(is_protected(*sealed));
        // Part of the plain text must not appear in the sealed form.
        EXPECT_EQ(sealed->find("ss {w}"), std::string::npos);
        EXPECT_NE(*sealed, m_protection.protect(scope, secret).value_or(""));  // a fresh nonce each time
        EXPECT_EQ(m_protection.unprotect(scope, *sealed).value_or("?"), secret);
    }
    // The keys are created on first use as 0600 files, the user key's folder as 0700.
    EXPECT_EQ(mode_of(m_dir + "/user/keys/user.key"), 0600u);
    EXPECT_EQ(mode_of(m_dir + "/user/keys"), 0700u);
    EXPECT_EQ(mode_of(m_dir + "/machine/keys/machine.key"), 0600u);
    // Another object on the same files reads what the first wrote (the key persists).
    auto sealed = m_protection.protect(ProtectionScope::user, "1234");
    DataProtection again(m_dir + "/user/keys/user.key", m_dir + "/machine/keys/machine.key");
    EXPECT_EQ(again.unprotect(ProtectionScope::user, *sealed).value_or("?"), "1234");
}

TEST_F(DataProtectionTest, PlainAndEmptyValuesPassUnchanged) {
    EXPECT_EQ(m_protection.protect(ProtectionScope::user, "").value_or("?"), "");
    EXPECT_EQ(m_protection.unprotect(ProtectionScope::user, "").value_or("?"), "");
    // A value stored before protection existed.
    EXPECT_EQ(m_protection.unprotect(ProtectionScope::machine, "1234").value_or("?"), "1234");
}

TEST_F(DataProtectionTest, DamagedOrForeignValuesAreErrorsWithoutTheSecret) {
    auto sealed = m_protection.protect(ProtectionScope::user, "secret-pin-4711");
    ASSERT_TRUE(sealed.ok());
    // Sealing once in machine scope makes the machine key exist, so the other_scope_key row fails
    // on a wrong key rather than a missing one.
    ASSERT_TRUE(m_protection.protect(ProtectionScope::machine, "x").ok());  // both keys exist
    std::string flipped = *sealed;
    // A character inside the Base64 text, where all six bits count (the last ones may be padding).
    char& inside = flipped[kProtectedMarker.size() + 30];
    inside = inside == 'A' ? 'B' : 'A';
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"tampered", flipped},
        {"other_scope_key", *sealed},
        {"not_base64", std::string(kProtectedMarker) + "***"},
        {"too_short", std::string(kProtectedMarker) + "AAAA"},
    };
    for (const auto& [name, text] : rows) {
        const auto scope = name == "other_scope_key" ? ProtectionScope::machine : ProtectionScope::user;
        auto plain = m_protection.unprotect(scope, text);
        EXPECT_FALSE(plain.ok()) << name;
        // The error text must not quote the secret; this is checked through its digits.
        EXPECT_EQ(plain.error().find("4711"), std::string::npos) << name;
    }
}

TEST_F(DataProtectionTest, OnlyTheSecretFieldsOfTheirPagesAreProtected) {
    // A Tcl dict page; only its pin field is a secret, and enterpin must stay plain.
    const std::string pin_page = "pin 1234 enterpin 1";
    auto stored = protect_secret_fields(m_protection, ProtectionScope::user, "pin", pin_page);
    ASSERT_TRUE(stored.ok()) << stored.error();
    auto fields = dovrel::tcl::split_dict(*stored);
    ASSERT_TRUE(fields.ok());
    EXPECT_TRUE(is_protected(dovrel::tcl::dict_get(*stored, "pin").value_or("")));
    EXPECT_EQ(dovrel::tcl::dict_get(*stored, "enterpin").value_or("?"), "1");
    EXPECT_EQ(unprotect_secret_fields(m_protection, ProtectionScope::user, "pin", *stored).value_or("?"), pin_page);
    // Protecting twice leaves the stored form as it is.
    EXPECT_EQ(protect_secret_fields(m_protection, ProtectionScope::user, "pin", *stored).value_or("?"), *stored);

    // On the x0ccgw page, passwd is sealed in machine scope, and the braced value {a b} comes back
    // in the same dict form.
    auto gateway = protect_secret_fields(m_protection, ProtectionScope::machine, "x0ccgw", "user u passwd {a b}");
    ASSERT_TRUE(gateway.ok());
    EXPECT_TRUE(is_protected(dovrel::tcl::dict_get(*gateway, "passwd").value_or("")));
    EXPECT_EQ(unprotect_secret_fields(m_protection, ProtectionScope::machine, "x0ccgw", *gateway).value_or("?"),
              "user u passwd {a b}");
    // Other pages and empty secrets stay as they are.
    EXPECT_EQ(protect_secret_fields(m_protection, ProtectionScope::user, "special", "pin 1").value_or("?"), "pin 1");
    // An empty password, written {} in Tcl, stays empty, just as protecting "" gives "".
    EXPECT_EQ(protect_secret_fields(m_protection, ProtectionScope::user, "x01bypop", "password {}").value_or("?"),
              "password {}");
}

} // namespace data_protection_test
