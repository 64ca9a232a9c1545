// The password check over the port keys of the registry stand-in.

#include "panel/password_check.h"
#include "panel/password_record.h"
#include "panel/tests/boxes.h"
#include "panel/tests/key_folder.h"
#include "rules/string_cipher.h"
#include "runtime/tcl_values.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace password_check_test {

using namespace dovrel;
using namespace dovrel::panel;
using platform::Hive;
using platform::RunAs;

namespace {

class PasswordCheckTest : public testing::Test {
protected:
    void SetUp() override {
        fakes::answer_every_box();
        for (int port : {1, 2, 3}) (void)registry.delete_value(Hive::current_user, platform::port_key(port), kLockingValue);
    }
    void lock(int port, const std::string& password) {
        auto record = make_password_record(password, 1000);
        ASSERT_TRUE(record.ok());
        ASSERT_TRUE(registry.write(Hive::current_user, platform::port_key(port), kLockingValue,
                                   format_password_record(*record)).ok());
    }
    bool check(int port) { return guard.check(RunAs::desktop, port, nullptr, QStringLiteral("Dovrel")); }
    std::string stored(int port) {
        return registry.read(Hive::current_user, platform::port_key(port), kLockingValue).value_or("");
    }

    platform::Registry registry;
    fakes::PromptAnswers dialogs;
    PasswordCheck guard{registry, [this](QWidget* parent, const QString& title) { return dialogs(parent, title); }};
};

TEST_F(PasswordCheckTest, UnlockedAndEmptyPasswordPortsNeverPrompt) {
    EXPECT_TRUE(check(1));
    ASSERT_TRUE(registry.write(Hive::current_user, platform::port_key(2), kLockingValue, "salt {} key {}").ok());
    EXPECT_TRUE(check(2));
    lock(3, "");
    EXPECT_TRUE(check(3));
    EXPECT_EQ(dialogs.prompts, 0);
    EXPECT_TRUE(fakes::shown_boxes().isEmpty());
}

TEST_F(PasswordCheckTest, OneAcceptedPasswordServesEveryPortUntilExit) {
    lock(1, "shared");
    lock(2, "shared");
    lock(3, "other");
    dialogs.passwords = {QStringLiteral("shared"), QStringLiteral("other")};
    EXPECT_TRUE(check(1));
    EXPECT_TRUE(check(2));
    EXPECT_TRUE(check(1));
    EXPECT_EQ(dialogs.prompts, 1);
    EXPECT_EQ(guard.accepted_password(), "shared");
    EXPECT_TRUE(check(3));  // another password: asked once, then that one is tried first
    EXPECT_EQ(dialogs.prompts, 2);
    EXPECT_EQ(guard.accepted_password(), "other");
}

TEST_F(PasswordCheckTest, WrongOrEscapedPasswordIsRefusedWithTheBox) {
    lock(1, "right");
    dialogs.passwords = {QStringLiteral("wrong"), QString()};
    EXPECT_FALSE(check(1));
    EXPECT_FALSE(check(1));
    EXPECT_EQ(fakes::shown_boxes(), QStringList({QStringLiteral("Dovrel | Authorization failed"),
                                           QStringLiteral("Dovrel | Authorization failed")}));
    EXPECT_TRUE(guard.accepted_password().empty());
}

// Guards the rewrite of the earlier form: once the right password is known, the record becomes a salted
// hash that the same password still opens.
TEST_F(PasswordCheckTest, AcceptedLegacyRecordIsRewrittenInTheCurrentForm) {
    auto key = rules::encipher_text("77+old secret+");
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(registry.write(Hive::current_user, platform::port_key(1), kLockingValue,
                               tcl::merge_dict({{"salt", "77"}, {"key", *key}})).ok());
    dialogs.passwords = {QStringLiteral("old secret")};
    EXPECT_TRUE(check(1));
    const PasswordRecord rewritten = parse_password_record(stored(1));
    EXPECT_FALSE(rewritten.legacy());
    EXPECT_EQ(rewritten.salt.size(), 32u);
    EXPECT_TRUE(password_matches(rewritten, "old secret"));
    EXPECT_FALSE(password_matches(rewritten, "old secreT"));
}

// Guards that a rewrite the registry refuses is shown with the registry's error, not dropped; the
// port still opens, since the old record still works.
TEST_F(PasswordCheckTest, ARefusedRewriteIsShownWithTheRegistrysError) {
    auto key = rules::encipher_text("77+old secret+");
    ASSERT_TRUE(key.ok());
    const std::string legacy = tcl::merge_dict({{"salt", "77"}, {"key", *key}});
    ASSERT_TRUE(registry.write(Hive::current_user, platform::port_key(1), kLockingValue, legacy).ok());
    // A folder where the key's lock file belongs: the key reads as before, but no write can lock it.
    const std::filesystem::path lock = fakes::user_key_folder(registry, platform::port_key(1)) / ".lock";
    std::filesystem::remove(lock);
    std::filesystem::create_directory(lock);
    dialogs.passwords = {QStringLiteral("old secret")};
    const bool opened = check(1);
    std::filesystem::remove(lock);
    EXPECT_TRUE(opened);
    ASSERT_EQ(fakes::shown_boxes().size(), 1) << fakes::shown_boxes().join('\n').toStdString();
    EXPECT_TRUE(fakes::shown_boxes().front().startsWith(
        QStringLiteral("Dovrel | Can't write to the registry:\n\nunable to lock key: ")))
        << fakes::shown_boxes().front().toStdString();
    EXPECT_EQ(stored(1), legacy);
}

} // namespace

} // namespace password_check_test
