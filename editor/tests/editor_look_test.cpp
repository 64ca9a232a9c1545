// The main window's look and texts: paths and user texts shown as written, the rule table's font
// and selection colours, and where the About box opens.

#include "editor/actions/action_catalog.h"
#include "editor/editor_prompts.h"
#include "editor/editor_window.h"
#include "editor/rule_table_view.h"
#include "editor/tests/scripted_prompts.h"
#include "testsupport/desktop/screenshot.h"
#include "widgets/icons.h"
#include "widgets/status_text.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace dovrel::editor::test {
namespace {

// What a modal box showed before it was closed: the label's text, the text a reader of the screen
// gets from it (markup read as such is gone there), and the size the label asks for.
struct SeenBox {
    QString text;
    QString shown;
    QSize label_size;
    QFont label_font;
};

// Runs an action that opens a modal box, looks at the box's text label and closes the box.
SeenBox look_at_box(const std::function<void()>& open_box) {
    SeenBox seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (label) {
            QAccessibleInterface* read = QAccessible::queryAccessibleInterface(label);
            seen = {label->text(), read ? read->text(QAccessible::Name) : QString(), label->sizeHint(), label->font()};
        }
        dovrel::test::save_screenshot(box, QStringLiteral("box"));
        box->reject();
        poll.stop();
    });
    poll.start();
    open_box();
    return seen;
}

struct BoxCase {
    const char* name;
    std::function<void(QtEditorPrompts&, const std::string&)> open;
    std::string text;
    friend void PrintTo(const BoxCase& box, std::ostream* out) { *out << box.name; }
};

class PlainTextBoxes : public ::testing::TestWithParam<BoxCase> {};

// Guards the boxes that show a path: a file named "<b>bold.dvr" is shown with its "<b>" and the
// box keeps its line break, instead of being read as markup.
TEST_P(PlainTextBoxes, ShowThePathAsWrittenWithItsLineBreak) {
    QWidget parent;
    parent.resize(600, 400);
    parent.show();
    QtEditorPrompts prompts(&parent);
    const std::string text = GetParam().text;
    const SeenBox seen = look_at_box([&] { GetParam().open(prompts, text); });
    EXPECT_EQ(seen.text.toStdString(), text);
    EXPECT_EQ(seen.shown.toStdString(), text) << "shown as written, not read as markup";
    const QFontMetrics metrics(seen.label_font);
    const int lines = int(std::count(text.begin(), text.end(), '\n')) + 1;
    EXPECT_GE(seen.label_size.height(), metrics.lineSpacing() * lines) << "each line of the text is a line";
}

INSTANTIATE_TEST_SUITE_P(
    Editor, PlainTextBoxes,
    ::testing::Values(
        BoxCase{"CannotRead",
                [](QtEditorPrompts& p, const std::string& text) { p.show_error("bold.dvr - Dovrel", text); },
                "Cannot read /home/u/<b>bold.dvr:\nWrong file format"},
        BoxCase{"SaveChanges",
                [](QtEditorPrompts& p, const std::string& text) { (void)p.ask_yes_no_cancel("t", text); },
                "Save changes to /home/u/<b>bold</b> &amp; <i>x.dvr?"}),
    [](const auto& info) { return std::string(info.param.name); });

class EditorLookTest : public ::testing::Test {
public:
    void SetUp() override {
        window = std::make_unique<EditorWindow>(std::make_unique<ScriptedPrompts>());
        window->resize(800, 500);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    std::unique_ptr<EditorWindow> window;
};

// Guards the status bar: a recent file's tip shows the file's name as written, "<b>" included.
TEST_F(EditorLookTest, StatusTipShowsMarkupAsWritten) {
    auto* status = window->findChild<QLabel*>(QStringLiteral("statusLabel"));
    ASSERT_TRUE(status);
    const QString tip = QStringLiteral("Open file: /home/u/<b>bold.dvr");
    gu::status_text().set_text(tip);
    EXPECT_EQ(status->text(), tip);
    EXPECT_GE(status->sizeHint().width(), status->fontMetrics().horizontalAdvance(tip));
    EXPECT_FALSE(dovrel::test::save_screenshot(status, QStringLiteral("status-tip")).isEmpty());
}

// Guards the rule table's look: a bold font, and selected rows dark blue with light yellow letters.
TEST_F(EditorLookTest, RuleTableIsBoldWithDarkBlueSelection) {
    window->table().load({{"store", "first rule", "Always", "edit:matchval {}"},
                          {"sql", "second rule", "Sender is exactly \"1\"", "edit:matchval {}"},
                          {"expr", "third rule", "Always", "edit:matchval {}"}});
    window->table().select_positions({1}, 1);
    RuleTableView* view = window->table_view();
    view->setFocus();
    EXPECT_TRUE(view->font().bold());
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        EXPECT_EQ(view->palette().color(group, QPalette::Highlight), QColor(0x00, 0x00, 0x8b));
        EXPECT_EQ(view->palette().color(group, QPalette::HighlightedText), QColor(0xff, 0xff, 0xe0));
    }
    QApplication::processEvents();
    const QImage picture = view->viewport()->grab().toImage();
    const QRect row = view->visualRect(window->table().model()->index(1, 1));
    EXPECT_EQ(picture.pixelColor(row.left() + 1, row.center().y()), QColor(0x00, 0x00, 0x8b)) << "a selected row's ground";
    EXPECT_FALSE(dovrel::test::save_screenshot(window.get(), QStringLiteral("main-window")).isEmpty());
}

// Guards where the About box opens: 50 pixels below the centre of the main window, as every other
// dialog of the editor.
TEST_F(EditorLookTest, AboutBoxOpensFiftyPixelsBelowTheCentre) {
    window->resize(600, 400);
    window->move(50, 40);
    QApplication::processEvents();
    QPoint at;
    QSize size;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || box->objectName() != QStringLiteral("about") || !box->isVisible()) return;
        at = box->frameGeometry().topLeft();
        size = box->frameGeometry().size();
        dovrel::test::save_screenshot(box, QStringLiteral("about"));
        box->close();
        poll.stop();
    });
    poll.start();
    window->about();
    // The box is placed by the size it plans before it shows; its frame may then differ by a border.
    const QRect main = window->frameGeometry();
    const QPoint centre = main.center();
    EXPECT_NEAR(at.x() + size.width() / 2, centre.x(), 3);
    EXPECT_NEAR(at.y() + size.height() / 2, centre.y() + 50, 3);
}

// How many of an icon's visible pixels are coloured or dark: a picture made only of pale greys looks
// like a disabled command.
int coloured_or_dark_pixels(const QIcon& icon) {
    const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 128) continue;
            if ((c.hsvSaturationF() > 0.35 && c.value() > 60) || c.lightness() < 90) ++count;
        }
    }
    return count;
}

// Guards the icons of the action types and the service commands: each shows a picture of its own
// (Store message not the arrows of Send mail) that never looks disabled while its command is enabled.
TEST(EditorIcons, ActionAndServiceIconsAreOwnAndNeverLookDisabled) {
    std::vector<std::string> names;
    for (const auto& type : action_type_entries()) names.emplace_back(type.icon_name);
    for (const char* name : {"actrun16", "apptools16", "testsend16"}) names.emplace_back(name);
    QSet<QByteArray> pictures;
    for (const std::string& name : names) {
        const QIcon icon = gu::icon(QString::fromStdString(name));
        ASSERT_FALSE(icon.isNull()) << name;
        EXPECT_GE(coloured_or_dark_pixels(icon), 15) << name << " looks disabled";
        const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        pictures.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
    }
    EXPECT_EQ(pictures.size(), qsizetype(names.size())) << "each icon has a picture of its own";
}

} // namespace
} // namespace dovrel::editor::test
