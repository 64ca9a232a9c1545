// Message boxes and file dialogs answered by a queued answer, without a modal loop.

#include "widgets/file_dialog.h"
#include "widgets/message_box.h"

#include <gtest/gtest.h>

namespace {

// Answers are used in the order they were queued: the first question gets No and the second gets
// Yes.
TEST(DialogHooks, QueuedAnswersComeBackInOrderAndBoxesAreRecorded) {
    gu::MessageBox::clear();
    gu::MessageBox::set_next_answer(QMessageBox::No);
    gu::MessageBox::set_next_answer(QMessageBox::Yes);
    EXPECT_EQ(gu::MessageBox::question(nullptr, "Dovrel", "Save changes?"), QMessageBox::No);
    EXPECT_EQ(gu::MessageBox::question(nullptr, "Dovrel", "Really?"), QMessageBox::Yes);
    EXPECT_FALSE(gu::MessageBox::has_next_answer());
    // Each box shown is recorded in shown(), with its text and icon, in the order shown.
    ASSERT_EQ(gu::MessageBox::shown().size(), 2);
    EXPECT_EQ(gu::MessageBox::shown()[0].text, QStringLiteral("Save changes?"));
    EXPECT_EQ(gu::MessageBox::shown()[1].icon, QMessageBox::Question);

    gu::FileDialog::clear();
    gu::FileDialog::set_next_answer("/tmp/a.dvr");
    // An empty string is queued to stand for a cancelled dialog. One queue serves both the open
    // call and the save call.
    gu::FileDialog::set_next_answer(QString());
    EXPECT_EQ(gu::FileDialog::get_open_file_name(nullptr, "Open"), QStringLiteral("/tmp/a.dvr"));
    EXPECT_TRUE(gu::FileDialog::get_save_file_name(nullptr, "Save as").isEmpty());  // cancelled
    // last_caption holds the caption of the most recent call.
    EXPECT_EQ(gu::FileDialog::last_caption(), QStringLiteral("Save as"));
}

} // namespace
