// Real key strokes in the settings dialog (xdotool on Xvfb with a window manager): the SOAP port
// checked as it is typed and filled with 8090 when the focus leaves it empty, Alt letters of the
// pages, and Return in the log patterns starting a new line instead of pressing OK.

#include "pages/tests/pages_fixture.h"
#include "testsupport/missing_tool.h"
#include "testsupport/desktop/screenshot.h"
#include "testsupport/desktop/x_session.h"
#include "testsupport/wait_until.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

namespace dovrel::pages::test {
namespace {

using dovrel::test::wait_until;

class PagesKeys : public PagesFixture {
protected:
    void SetUp() override {
        PagesFixture::SetUp();
        x = dovrel::test::XSession::current();
        if (!x) { DOVREL_SKIP_WITHOUT_TOOL("no private X server (Xvfb, openbox, xdotool)"); }
    }
    void open_active(const std::string& page_key) {
        dialog->open_for(platform::RunAs::desktop, kPort, page_key);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        settle();
        ASSERT_TRUE(x->activate(dialog->winId()));
        ASSERT_TRUE(wait_until([&] { return dialog->isActiveWindow(); }, 5000));
    }
    // Lets the dialog's own work after opening run (it moves the focus 10 ms after it is shown);
    // the timer set here fires after that one.
    void settle() {
        bool settled = false;
        QTimer::singleShot(50, [&] { settled = true; });
        ASSERT_TRUE(wait_until([&] { return settled; }, 5000));
    }
    dovrel::test::XSession* x = nullptr;
};

TEST_F(PagesKeys, TheSoapPortTakesOnlyPortsAndBecomes8090WhenLeftEmpty) {
    open_active("w50soap");
    auto* port = find<QLineEdit>("w50soap", "portLineEdit");
    auto* enable = find<QCheckBox>("w50soap", "enableCheckBox");
    ASSERT_TRUE(x->key("alt+h"));
    ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == port; }, 5000));
    ASSERT_TRUE(x->key("ctrl+a"));
    ASSERT_TRUE(x->key("BackSpace"));
    ASSERT_TRUE(wait_until([&] { return port->text().isEmpty(); }, 5000));
    // "1" alone is refused, so is the sixth digit; Alt+E afterwards shows that every key was handled.
    ASSERT_TRUE(x->type(QStringLiteral("120000")));
    ASSERT_TRUE(x->key("alt+e"));
    ASSERT_TRUE(wait_until([&] { return enable->isChecked(); }, 5000));
    EXPECT_EQ(port->text(), QStringLiteral("20000"));
    EXPECT_FALSE(dovrel::test::save_screenshot(dialog.get(), QStringLiteral("soap-port-typed")).isEmpty());

    ASSERT_TRUE(x->key("alt+h"));
    ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == port; }, 5000));
    ASSERT_TRUE(x->key("ctrl+a"));
    ASSERT_TRUE(x->key("BackSpace"));
    ASSERT_TRUE(x->key("Tab"));
    ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() != port; }, 5000));
    EXPECT_EQ(port->text(), QStringLiteral("8090"));
    ASSERT_TRUE(x->key("Return"));  // OK
    ASSERT_TRUE(wait_until([&] { return !dialog->isVisible(); }, 5000));
    EXPECT_EQ(as_map(stored("Plugin.w50soap")), as_map("enable 1 bind 127.0.0.1 port 8090"));
}

// The dialog opens with the keyboard on the baud-rate list; opened on another page, it gave the
// keyboard to that hidden list 10 ms later, so keys typed into the page shown went there.
class PagesOpenedAt : public PagesKeys, public testing::WithParamInterface<const char*> {};

TEST_P(PagesOpenedAt, KeepTheKeyboardOnThePageShown) {
    const std::string page = GetParam();
    open_active(page);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(focused->isVisible()) << focused->objectName().toStdString();
    EXPECT_TRUE(dialog->isActiveWindow());
    if (page == "basic") { EXPECT_EQ(focused->objectName(), QStringLiteral("listb")); }
}

INSTANTIATE_TEST_SUITE_P(Pages, PagesOpenedAt, testing::Values("basic", "y0logfilt", "w50soap"));

TEST_F(PagesKeys, ReturnInTheLogPatternsStartsANewLine) {
    open_active("y0logfilt");
    auto* patterns = find<QPlainTextEdit>("y0logfilt", "suppressTextEdit");
    patterns->setFocus();
    ASSERT_TRUE(wait_until([&] { return patterns->hasFocus(); }, 5000));
    ASSERT_TRUE(x->type(QStringLiteral("<ACTION>*")));
    ASSERT_TRUE(x->key("Return"));
    ASSERT_TRUE(x->type(QStringLiteral("*Shut down*")));
    ASSERT_TRUE(wait_until([&] { return patterns->toPlainText().endsWith(QStringLiteral("down*")); }, 5000)) << "[" << patterns->toPlainText().toStdString() << "] focus " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none") << " active " << dialog->isActiveWindow() << " mods " << int(QGuiApplication::queryKeyboardModifiers()) << " xactive " << x->tool("xdotool", {"getactivewindow", "getwindowname"}) << " xfocus " << x->tool("xdotool", {"getwindowfocus", "getwindowname"}) << " dialog " << dialog->winId();
    EXPECT_EQ(patterns->toPlainText(), QStringLiteral("<ACTION>*\n*Shut down*"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dovrel::test::save_screenshot(dialog.get(), QStringLiteral("log-patterns-typed")).isEmpty());
    ASSERT_TRUE(x->key("Escape"));  // Cancel: nothing is written
    ASSERT_TRUE(wait_until([&] { return !dialog->isVisible(); }, 5000));
    EXPECT_EQ(stored("Plugin.y0logfilt"), "<none>");
}

} // namespace
} // namespace dovrel::pages::test
