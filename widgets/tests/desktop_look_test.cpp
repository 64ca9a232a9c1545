// The desktop look: entry and text field colours, the scrollbars of scrolled containers, and a
// pressed scrollbar's slider that stays raised while its arrows sink.

#include "widgets/desktop_look.h"
#include "widgets/look_style.h"
#include "widgets/scrolled.h"

#include "testsupport/desktop/screenshot.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(DesktopLook, EntriesAndTextFieldsAreWhiteWithADarkBlueSelection) {
    gu::install_desktop_look();
    gu::install_desktop_look();  // a second call changes nothing
    EXPECT_TRUE(qobject_cast<gu::LookStyle*>(QApplication::style()));
    QLineEdit entry;
    QPlainTextEdit plain;
    QTextEdit rich;
    for (QWidget* field : {static_cast<QWidget*>(&entry), static_cast<QWidget*>(&plain), static_cast<QWidget*>(&rich)}) {
        field->ensurePolished();  // a widget takes its class's palette when it is polished (before it shows)
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            const QPalette& palette = field->palette();
            EXPECT_EQ(palette.color(group, QPalette::Base), QColor(Qt::white)) << field->metaObject()->className();
            EXPECT_EQ(palette.color(group, QPalette::Highlight), QColor(0x00, 0x00, 0x8b));
            EXPECT_EQ(palette.color(group, QPalette::HighlightedText), QColor(Qt::white));
        }
    }
    // Other widgets keep the platform's colours.
    QListWidget list;
    list.ensurePolished();
    EXPECT_EQ(list.palette().color(QPalette::Highlight), QApplication::palette().color(QPalette::Highlight));

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    entry.setText("selected text");
    entry.selectAll();
    layout->addWidget(&entry);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    dovrel::test::save_screenshot(&window, "entry-selection");
    layout->removeWidget(&entry);
    entry.setParent(nullptr);
}

// Guards the password fields (the service password prompt, the settings pages): each typed
// character shows as "*", not as the platform's dot.
TEST(DesktopLook, PasswordFieldsShowAStarForEachCharacter) {
    gu::install_desktop_look();
    QLineEdit password;
    password.setEchoMode(QLineEdit::Password);
    password.setText("s3cret");
    EXPECT_EQ(password.displayText(), "******");
    password.setEchoMode(QLineEdit::PasswordEchoOnEdit);
    EXPECT_EQ(password.displayText(), "******");
}

TEST(DesktopLook, ScrolledContainersHaveNarrowScrollbars) {
    // On a base style with wider bars, only those of scrolled containers become 14 pixels wide.
    gu::LookStyle look(QStyleFactory::create(QStringLiteral("Windows")));
    QPlainTextEdit scrolled;
    gu::make_scrolled(&scrolled);
    QPlainTextEdit plain;
    const int base = look.baseStyle()->pixelMetric(QStyle::PM_ScrollBarExtent);
    ASSERT_NE(base, gu::LookStyle::scrolled_bar_width);
    EXPECT_EQ(look.pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrolled.verticalScrollBar()),
              gu::LookStyle::scrolled_bar_width);
    EXPECT_EQ(look.pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrolled.horizontalScrollBar()),
              gu::LookStyle::scrolled_bar_width);
    EXPECT_EQ(look.pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, plain.verticalScrollBar()), base);
    EXPECT_EQ(look.pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, nullptr), base);
    // Under the installed look a scrolled container's bar asks for that width.
    gu::install_desktop_look();
    EXPECT_EQ(scrolled.verticalScrollBar()->sizeHint().width(), gu::LookStyle::scrolled_bar_width);
}

// Draws a vertical scrollbar in a state through a style.
QImage draw(QStyle& style, QStyle::SubControl active, bool pressed) {
    QScrollBar bar(Qt::Vertical);
    bar.setRange(0, 100);
    bar.setPageStep(20);
    bar.resize(16, 200);
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.rect = QRect(0, 0, 16, 200);
    option.orientation = Qt::Vertical;
    option.minimum = 0;
    option.maximum = 100;
    option.pageStep = 20;
    option.singleStep = 1;
    option.sliderPosition = option.sliderValue = 40;
    option.subControls = QStyle::SC_All;
    option.activeSubControls = active;
    option.state |= QStyle::State_Enabled;
    if (pressed) option.state |= QStyle::State_Sunken;
    QImage image(16, 200, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    style.drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, &bar);
    return image;
}

TEST(DesktopLook, PressedSliderStaysRaisedWhilePressedArrowsSink) {
    gu::LookStyle look(QStyleFactory::create(QStringLiteral("Fusion")));
    std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
    const auto slider = QStyle::SC_ScrollBarSlider;
    const auto arrow = QStyle::SC_ScrollBarAddLine;
    // The platform style pushes the slider in; ours keeps the look it has under the pointer.
    ASSERT_NE(draw(*plain, slider, true), draw(*plain, slider, false)) << "the base style shows a pressed slider";
    EXPECT_EQ(draw(look, slider, true), draw(look, slider, false));
    // The arrows and the trough sink as in the base style.
    EXPECT_NE(draw(look, arrow, true), draw(look, arrow, false));
    EXPECT_EQ(draw(look, arrow, true), draw(*plain, arrow, true));
}

} // namespace
