// Password records against independent oracles: Python's hashlib for PBKDF2 and
// python3-cryptography's Blowfish for the earlier cipher form.

#include "panel/password_record.h"
#include "runtime/tcl_values.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace password_record_test {

using namespace dovrel;
using namespace dovrel::panel;

namespace {

// Runs python3 -c with the script and arguments and waits up to 30 seconds. A timeout or nonzero
// exit adds a nonfatal failure with stderr and returns an empty string, so later comparisons fail
// instead of crashing. Stdout is trimmed to drop the trailing newline.
std::string python(const QString& script, const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << process.readAllStandardError().toStdString();
        return {};
    }
    return process.readAllStandardOutput().trimmed().toStdString();
}

// Gives the 32-byte PBKDF2-HMAC-SHA256 key in lowercase hex, which is 64 characters. The password
// is encoded as UTF-8 and the hex salt is decoded to bytes first.
std::string hashlib_pbkdf2(const std::string& password, const std::string& salt_hex, unsigned iterations) {
    return python(QStringLiteral("import hashlib,sys; print(hashlib.pbkdf2_hmac('sha256', sys.argv[1].encode('utf-8'),"
                                 " bytes.fromhex(sys.argv[2]), int(sys.argv[3]), 32).hex())"),
                  {QString::fromStdString(password), QString::fromStdString(salt_hex), QString::number(iterations)});
}

// The earlier record form, built by an independent Blowfish: blank-padded UTF-8, ECB, Base64.
std::string legacy_key(const std::string& salt, const std::string& password) {
    // The plaintext is salt, '+', password, '+', padded with blanks to a multiple of the 8-byte
    // block; for example, "1734+geheim+" is 12 bytes and gets 4 blanks. Library warnings are
    // silenced so only the Base64 text is printed.
    return python(QStringLiteral(
                      "import sys,base64\n"
                      "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
                      "t=(sys.argv[1]+'+'+sys.argv[2]+'+').encode('utf-8')\n"
                      "t+=b' '*(-len(t)%8)\n"
                      "import warnings; warnings.simplefilter('ignore')\n"
                      "e=Cipher(algorithms.Blowfish(b'rub q'), modes.ECB()).encryptor()\n"
                      "print(base64.b64encode(e.update(t)+e.finalize()).decode())"),
                  {QString::fromStdString(salt), QString::fromStdString(password)});
}

struct RecordCase {
    const char* name;
    std::string stored;       // the registry value, "" for none
    std::string right;        // a password that must match
    // Blank padding can hide a trailing blank, but the closing '+' keeps "geheim " apart:
    // "1734+geheim +" pads to a different block than "1734+geheim+".
    std::string wrong;        // one that must not ("" when every password matches)
    bool locked;
};

class PasswordRecordKinds : public testing::TestWithParam<RecordCase> {};

// Every case must accept its right password; the wrong one is checked only when the case names
// one.
TEST_P(PasswordRecordKinds, MatchesTheRightPasswordOnly) {
    const RecordCase& c = GetParam();
    const PasswordRecord record = parse_password_record(c.stored);
    EXPECT_EQ(record.locked(), c.locked);
    EXPECT_TRUE(password_matches(record, c.right));
    if (!c.wrong.empty()) {
        EXPECT_FALSE(password_matches(record, c.wrong));
    }
}

std::vector<RecordCase> record_cases() {
    // 32 hex digits, so a 16-byte salt.
    const std::string salt = "00112233445566778899aabbccddeeff";
    // The scheme records the same iteration count, 1000, that the oracle is given below, so both
    // sides derive with equal work.
    const std::string scheme = std::string(kSchemePrefix) + "1000";
    auto pbkdf2 = [&](const std::string& password) {
        return tcl::merge_dict({{"salt", salt}, {"key", hashlib_pbkdf2(password, salt, 1000)}, {"scheme", scheme}});
    };
    // The first three cases cannot be read as locks, so they accept any password. The PBKDF2 wrong
    // password differs only in the case of one letter, to check that the comparison is case-exact.
    return {
        {"NoValue", "", "anything", "", false},
        {"NotADictionary", "salt {", "anything", "", false},
        {"EmptySalt", "salt {} key xyz", "anything", "", false},
        {"EmptyPasswordPbkdf2", pbkdf2(""), "", "x", true},
        {"Pbkdf2", pbkdf2("Sesam öffne dich"), "Sesam öffne dich", "sesam öffne dich", true},
        {"Legacy", tcl::merge_dict({{"salt", "1734"}, {"key", legacy_key("1734", "geheim")}}), "geheim", "geheim ", true},
        {"LegacyEmptyPassword", tcl::merge_dict({{"salt", "99"}, {"key", legacy_key("99", "")}}), "", "a", true},
    };
}

// Each instance is named after its case name; the empty first argument gives no prefix.
INSTANTIATE_TEST_SUITE_P(, PasswordRecordKinds, testing::ValuesIn(record_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A scheme other than the PBKDF2 prefix matches nothing, not even the empty password.
TEST(PasswordRecordKindsExtra, UnknownSchemeMatchesNothing) {
    const auto record = parse_password_record("salt 00 key 00 scheme md5:1");
    EXPECT_FALSE(password_matches(record, ""));
    EXPECT_FALSE(password_matches(record, "x"));
}

TEST(NewPasswordRecord, AgreesWithHashlibAndHasAFreshSalt) {
    auto first = make_password_record("pässword", 2000);
    auto second = make_password_record("pässword", 2000);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first->salt.size(), 32u);
    EXPECT_EQ(first->key.size(), 64u);
    // Two records made from the same input must get different random salts.
    EXPECT_NE(first->salt, second->salt);
    EXPECT_EQ(first->scheme, "pbkdf2-sha256:2000");
    // The stored key is checked against hashlib using the record's own hex salt and count.
    EXPECT_EQ(first->key, hashlib_pbkdf2("pässword", first->salt, 2000));

    // The stored text reads back as the same record and matches.
    const PasswordRecord back = parse_password_record(format_password_record(*first));
    // Formatting and then parsing must keep the key, so the registry text opens with the same
    // password.
    EXPECT_EQ(back.key, first->key);
    EXPECT_TRUE(password_matches(back, "pässword"));
    EXPECT_FALSE(password_matches(back, "password"));
}

TEST(NewPasswordRecord, DefaultIterationCountIsRecorded) {
    auto record = make_password_record("x");
    ASSERT_TRUE(record.ok());
    // With no count given, the scheme names kPasswordIterations.
    EXPECT_EQ(record->scheme, std::string(kSchemePrefix) + std::to_string(kPasswordIterations));
}

} // namespace

} // namespace password_record_test
