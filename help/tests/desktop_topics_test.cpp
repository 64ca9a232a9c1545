// The topics the editor's windows open with F1 and Help agree with the help's own list of names
// (topic_names.h) and exist among the packed topics.

#include "editor/actions/action_catalog.h"
#include "editor/help_request.h"
#include "help/content/help_directory.h"
#include "help/topic_names.h"
#include "runtime/archive.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

namespace dovrel::help {
namespace {

bool packed(std::string_view topic) {
    static const auto kit = archive::Archive::open(dovrel::test::binary_dir() + "/dovrel.archive");
    if (!kit) return false;
    return ArchiveHelpDirectory(*kit).read(QString::fromUtf8(topic.data(), qsizetype(topic.size())) + QStringLiteral(".wtx")).ok();
}

TEST(DesktopTopics, EveryActionDialogOpensTheTopicOfItsType) {
    ASSERT_FALSE(editor::action_type_entries().empty());
    for (const editor::ActionTypeEntry& entry : editor::action_type_entries()) {
        EXPECT_EQ(entry.help_topic, topics::for_action_type(entry.code)) << entry.code;
        EXPECT_EQ(editor::help_topic_of_window("aew_" + std::string(entry.code)), topics::for_action_type(entry.code)) << entry.code;
        EXPECT_TRUE(packed(entry.help_topic)) << entry.help_topic;
    }
}

TEST(DesktopTopics, TestDialogAndEverywhereElse) {
    EXPECT_EQ(editor::help_topic_of_window("trun"), topics::test_dialog);
    EXPECT_EQ(editor::help_topic_of_window("editorMainWindow"), topics::contents);
    for (std::string_view topic : topics::window_topics) EXPECT_TRUE(packed(topic)) << topic;
}

} // namespace
} // namespace dovrel::help
