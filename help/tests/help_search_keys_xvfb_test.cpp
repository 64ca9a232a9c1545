// The search dialog of the viewer driven as a user drives it, on a private X server (xdotool on
// Xvfb with a window manager): F3, the text typed, "Regular expression" ticked with the mouse,
// Return.

#include "help/content/help_directory.h"
#include "help/tests/topic_folder.h"
#include "help/viewer/help_search_dialog.h"
#include "help/viewer/help_window.h"
#include "testsupport/desktop/screenshot.h"
#include "testsupport/desktop/x_session.h"
#include "testsupport/missing_tool.h"
#include "testsupport/wait_until.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace dovrel::help {
namespace {

using dovrel::test::wait_until;

class HelpSearchKeys : public testing::Test {
protected:
    void SetUp() override {
        x = dovrel::test::XSession::current();
        if (!x) { DOVREL_SKIP_WITHOUT_TOOL("no private X server (Xvfb, openbox, xdotool)"); }
        directory = std::make_unique<FolderHelpDirectory>(test::make_topic_folder(
            "searchkeys", {{QStringLiteral("contents.wtx"), "Dovrel\n  * ((card The card))\n"},
                           {QStringLiteral("card.wtx"), "The card\nMessages wait on the SIM (SIM memory) until read.\n"}}));
        window = std::make_unique<HelpWindow>(*directory);
        ASSERT_TRUE(window->goto_url(QStringLiteral("contents")).ok());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 20000));
        ASSERT_TRUE(x->activate(window->winId()));
        ASSERT_TRUE(wait_until([&] { return window->isActiveWindow(); }, 5000));
    }

    // F3 until the dialog has the keyboard: a new window can lose its first key while it settles. Each
    // try waits twice as long as the one before, so a busy machine's slow dialog is not taken for a lost key.
    HelpSearchDialog* open_by_key() {
        HelpSearchDialog* dialog = nullptr;
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (attempt > 0) x->activate(window->winId());
            x->key(QStringLiteral("F3"));
            dialog = window->search_dialog();
            if (wait_until([&] { return dialog->isActiveWindow() && dialog->text_entry()->hasFocus(); }, 2000 << attempt)) return dialog;
        }
        return nullptr;
    }

    void click(QWidget* widget) {
        const QPoint at = widget->mapTo(widget->window(), widget->rect().center());
        ASSERT_TRUE(x->xdotool({"mousemove", "--window", QString::number(widget->window()->winId()), QString::number(at.x()),
                                QString::number(at.y()), "click", "1"}));
    }

    dovrel::test::XSession* x = nullptr;
    std::unique_ptr<FolderHelpDirectory> directory;
    std::unique_ptr<HelpWindow> window;
};

// Guards the check of the text when "Regular expression" is ticked after it was typed: Find stayed
// enabled, and Return then closed the dialog without any result.
TEST_F(HelpSearchKeys, TickingRegularExpressionChecksTheTextTyped) {
    HelpSearchDialog* dialog = open_by_key();
    ASSERT_TRUE(dialog);
    QSignalSpy finds(dialog, &HelpSearchDialog::find_requested);
    ASSERT_TRUE(x->type(QStringLiteral("(SIM")));
    ASSERT_TRUE(wait_until([&] { return dialog->text_entry()->text() == QStringLiteral("(SIM"); }, 5000));
    EXPECT_TRUE(dialog->find_button()->isEnabled());

    click(dialog->regular_expression_box());
    ASSERT_TRUE(wait_until([&] { return dialog->regular_expression_box()->isChecked(); }, 5000));
    EXPECT_FALSE(dialog->find_button()->isEnabled());
    EXPECT_FALSE(dovrel::test::save_screenshot(dialog, QStringLiteral("invalid-expression-ticked")).isEmpty());

    // Return finds nothing and leaves the dialog open; unticking afterwards shows the key was handled.
    ASSERT_TRUE(x->key(QStringLiteral("Return")));
    click(dialog->regular_expression_box());
    ASSERT_TRUE(wait_until([&] { return !dialog->regular_expression_box()->isChecked(); }, 5000));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(finds.count(), 0);
    EXPECT_TRUE(dialog->find_button()->isEnabled());

    // Taken literally, the same text finds the topic.
    ASSERT_TRUE(x->key(QStringLiteral("Return")));
    ASSERT_TRUE(wait_until([&] { return !dialog->isVisible(); }, 5000));
    ASSERT_EQ(finds.count(), 1);
    EXPECT_EQ(finds.at(0).at(0).toString(), QStringLiteral("(SIM"));
    EXPECT_FALSE(finds.at(0).at(2).toBool());
    EXPECT_EQ(window->title_text(), QStringLiteral("Search results (1 found)"));
}

} // namespace
} // namespace dovrel::help
