// Alt+letter hotkeys in a dialog.

#include "widgets/alt_key_handler.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A dialog with two labels sharing the letter F, a bare line edit, an &OK button and a &Wrap check
// box. The handler is bound to the dialog, and focus starts on the bare edit.
class AltKeys : public testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&dialog);
        for (auto [label, edit] : {std::pair{"&File name", &first}, std::pair{"&Folder", &second}}) {
            layout->addWidget(new QLabel(label, &dialog));
            *edit = new QLineEdit(&dialog);
            layout->addWidget(*edit);
        }
        other = new QLineEdit(&dialog);
        layout->addWidget(other);
        ok = new QPushButton("&OK", &dialog);
        layout->addWidget(ok);
        check = new QCheckBox("&Wrap", &dialog);
        layout->addWidget(check);
        gu::AltKeyHandler::bind(&dialog);
        dialog.show();
        // Keys are sent to the focus widget, so the window must be exposed and active before focus
        // is set.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.activateWindow();
        other->setFocus();
    }
    // Sends Alt+key to whichever widget has focus at that moment, as a user's keystroke would
    // arrive.
    void alt(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier); }

    QDialog dialog;
    QLineEdit* first = nullptr;
    QLineEdit* second = nullptr;
    QLineEdit* other = nullptr;
    QPushButton* ok = nullptr;
    QCheckBox* check = nullptr;
};

// Starting from the first F field, Alt+F moves to the second field and then wraps back to the
// first.
TEST_F(AltKeys, SameLetterCyclesThroughTheLabels) {
    first->setFocus();
    alt(Qt::Key_F);
    EXPECT_EQ(QApplication::focusWidget(), second);
    alt(Qt::Key_F);
    EXPECT_EQ(QApplication::focusWidget(), first);
    alt(Qt::Key_F);
    EXPECT_EQ(QApplication::focusWidget(), second);
}

// O and W each belong to one widget only, so the button is clicked once and takes focus, and the
// check box flips.
TEST_F(AltKeys, SingleButtonIsPressedAndCheckToggled) {
    int clicks = 0;
    QObject::connect(ok, &QPushButton::clicked, [&] { ++clicks; });
    alt(Qt::Key_O);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(QApplication::focusWidget(), ok);
    alt(Qt::Key_W);
    EXPECT_TRUE(check->isChecked());
}

// handle is called directly: no widget carries Z, so it returns false, while a lower-case o still
// matches &OK.
TEST_F(AltKeys, LetterNoWidgetCarriesIsLeftAlone) {
    auto* handler = dialog.findChild<gu::AltKeyHandler*>();
    ASSERT_NE(handler, nullptr);
    EXPECT_FALSE(handler->handle(u'Z'));
    EXPECT_TRUE(handler->handle(u'o'));  // either case
}

// A doubled && is a literal ampersand, so "Fish && Chips" has no hotkey and "&&Doubled &then"
// yields T.
TEST(AltKeyHotkey, TakenFromTheUnderlinedLetter) {
    QLabel a("Save &As..."), b("Fish && Chips"), c("&&Doubled &then");
    EXPECT_EQ(gu::AltKeyHandler::hotkey_of(&a), QChar(u'A'));
    EXPECT_TRUE(gu::AltKeyHandler::hotkey_of(&b).isNull());
    EXPECT_EQ(gu::AltKeyHandler::hotkey_of(&c), QChar(u'T'));
}

} // namespace
