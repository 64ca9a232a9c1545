#include "rules/string_cipher.h"

#include <gtest/gtest.h>

namespace dovrel::rules {
namespace {

struct CipherRow {
    const char* name;
    const char* plain;
    const char* cipher;
};

class CipherVectors : public testing::TestWithParam<CipherRow> {};

// Vectors computed under the key "rub q" with nettle, tcllib's blowfish and python3-cryptography.
INSTANTIATE_TEST_SUITE_P(KnownTexts, CipherVectors,
                         testing::Values(CipherRow{"empty_is_one_blank", "", "tpS3lcNFAHg="},
                                         CipherRow{"one_letter", "a", "6oRZc/3kCOA="},
                                         CipherRow{"whole_block_gets_no_padding", "12345678", "+jSGKCJiisg="},
                                         CipherRow{"umlauts_as_utf8", "\xc3\xa4\xc3\xb6\xc3\xbc", "U1bAmIXAen8="},
                                         CipherRow{"dsn", "DSN=sms", "7+2MmCnvtNs="},
                                         CipherRow{"sqlite_connection", "Driver={SQLite3};Database=x.db",
                                                   "Uek0z4mWCwuE4n276jIhHgM18w7VlP73tH5DeXWMPms="}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(CipherVectors, EnciphersAndDeciphers) {
    auto cipher = encipher_text(GetParam().plain);
    ASSERT_TRUE(cipher.ok()) << cipher.error();
    EXPECT_EQ(*cipher, GetParam().cipher);
    auto plain = decipher_text(GetParam().cipher);
    ASSERT_TRUE(plain.ok()) << plain.error();
    EXPECT_EQ(*plain, GetParam().plain);
}

TEST(StringCipher, EightBlanksAreTheEmptyText) {
    // The empty connection string is written as the cipher of eight blanks.
    EXPECT_EQ(*encipher_text("        "), *encipher_text(""));
}

TEST(StringCipher, TrailingWhiteSpaceIsLost) {
    EXPECT_EQ(*decipher_text(*encipher_text("DSN=x  \t ")), "DSN=x");
    EXPECT_EQ(*decipher_text(*encipher_text("  lead")), "  lead");
}

TEST(StringCipher, OutputLengthFollowsBlocks) {
    for (size_t n : {1u, 7u, 8u, 9u, 16u, 17u, 100u}) {
        auto cipher = encipher_text(std::string(n, 'x'));
        size_t bytes = 8 * ((n + 7) / 8);
        EXPECT_EQ(cipher->size(), 4 * ((bytes + 2) / 3)) << n;
        EXPECT_EQ(cipher->find('\n'), std::string::npos);
    }
}

TEST(StringCipher, RefusesBrokenCipherTexts) {
    EXPECT_FALSE(decipher_text("not base64!").ok());
    EXPECT_FALSE(decipher_text("YWJj").ok());  // 3 bytes: no whole block
}

TEST(StringCipher, KeyIsASetting) {
    auto other = encipher_text("a", "other");
    ASSERT_TRUE(other.ok());
    EXPECT_NE(*other, "6oRZc/3kCOA=");
    EXPECT_EQ(*decipher_text(*other, "other"), "a");
    EXPECT_FALSE(encipher_text("a", "").ok());
}

} // namespace
} // namespace dovrel::rules
