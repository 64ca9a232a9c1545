// The pictures of the help topics, taken from the program's own windows on a real X display: the
// condition section of an action dialog filled in, the service panel, and the message text of a Send
// message dialog with its menu of variables open. Each is saved as a screenshot (PNG, at its size on
// the screen) and as the GIF the topic shows, scaled evenly to the topic's size, under
// build/screenshots/HelpPictures/; scripts/screenshots copies the GIFs into vfs/dovrel/doc.

#include "editor/actions/action_dialog.h"
#include "editor/actions/action_editor.h"
#include "editor/actions/insertion_menu.h"
#include "help/pictures/gif_writer.h"
#include "pages/settings_pages.h"
#include "panel/tests/panel_fixture.h"
#include "rules/action_types.h"
#include "testsupport/desktop/screenshot.h"
#include "testsupport/wait_until.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

using namespace dovrel;

// The window's picture scaled evenly (never stretched) to fill the topic's size, centred on the
// window's background where the proportions differ.
QImage fitted(const QImage& shot, const QSize& size, const QColor& background) {
    const QImage scaled = shot.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(background);
    QPainter painter(&picture);
    painter.drawImage((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2, scaled);
    return picture;
}

// Keeps the screenshot and writes the topic's GIF beside it; false when either cannot be written.
bool keep(const QImage& shot, const char* gif_name, const QSize& size, const QColor& background) {
    const QString dir = test::screenshot_dir();
    const QString base = dir + u'/' + QString::fromLatin1(gif_name).section(u'.', 0, 0);
    QFile gif(dir + u'/' + QString::fromLatin1(gif_name));
    return shot.save(base + QStringLiteral(".png"), "PNG") && gif.open(QIODevice::WriteOnly) &&
           gif.write(help::encode_gif(fitted(shot, size, background))) > 0;
}

// The width that gives a widget of this height the proportions of the topic's picture.
int width_for(int height, const QSize& size) { return height * size.width() / size.height(); }

class HelpPictures : public panel::fakes::PanelFixture {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "no X display";
        PanelFixture::SetUp();
        m_font = QApplication::font();
        // A compact font, so that each window's picture stays legible at the small size the topics show it.
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(11);
        QApplication::setFont(font);
    }
    void TearDown() override {
        QApplication::setFont(m_font);
        PanelFixture::TearDown();
    }

    static std::unique_ptr<editor::ActionDialog> dialog(const char* code, const std::vector<std::pair<const char*, std::string>>& fields) {
        auto record = rules::default_record(code);
        EXPECT_TRUE(record);
        for (const auto& [key, value] : fields) record->set(key, value);
        auto made = editor::ActionDialog::create(code, nullptr, {});
        editor::ActionEditRequest request;
        request.record = *record;
        request.variables = {"Sender", "Message", "Timestamp", "Now", "word#0", "word#1", "word#2", "word#1-end"};
        EXPECT_TRUE(made->load(request));
        return made;
    }

    QFont m_font;
};

TEST_F(HelpPictures, ConditionSection) {
    auto shown = dialog("rcpt", {{"edit:condvar", "Message"},
                                 {"edit:matchop", "contains"},
                                 {"edit:matchval", "ORDER"},
                                 {"edit:condexpr", "[%word#1%] > 0 && [string length [%Sender%]] > 5"}});
    auto* box = shown->findChild<QGroupBox*>(QStringLiteral("conditionBox"));
    ASSERT_TRUE(box);
    const QSize size(474, 73);
    shown->show();
    // The dialog as wide as gives its condition section the picture's proportions.
    shown->resize(width_for(box->sizeHint().height(), size) + shown->width() - box->width(), shown->height());
    ASSERT_TRUE(test::wait_until([&] { return box->isVisible() && box->width() >= width_for(box->height(), size) - 2; }));
    ASSERT_TRUE(keep(box->grab().toImage(), "cond.gif", size, box->palette().color(QPalette::Window)));
}

// The panel at rest, as the editor shows it: with the settings pages loaded, so that its web status
// line reads the port's SOAP settings (the picture once showed the state as unknown).
TEST_F(HelpPictures, ServicePanel) {
    ASSERT_TRUE(registry.write(platform::Hive::current_user, platform::port_key(1), "LastFileName", editor.file.toStdString()).ok());
    pages::add_settings_pages(settings, {password, [] { return QStringLiteral("Dovrel"); }});
    // No serial port present: the picture is the same on every machine.
    present_ports = [] { return std::vector<platform::SerialPortEntry>{}; };
    panel::ServicePanel& shown = make_panel();
    auto* web_status = child<QLabel>("webStatusLabel");
    ASSERT_TRUE(web_status);
    EXPECT_EQ(web_status->text().toStdString(), "Web/SOAP server is disabled.");
    const QSize size(484, 81);
    shown.resize(width_for(shown.minimumSizeHint().height(), size), shown.minimumSizeHint().height());
    shown.show();
    ASSERT_TRUE(test::wait_until([&] { return shown.isVisible(); }));
    ASSERT_TRUE(keep(shown.grab().toImage(), "smpane.gif", size, shown.palette().color(QPalette::Window)));
}

TEST_F(HelpPictures, VariablesMenuOverTheMessageText) {
    auto shown = dialog("rcpt", {{"edit:msg", rules::lines_to_list("Thank you for your order, [%Sender%].\nWe received: [%word#1-end%]")},
                                 {"edit:send_to", "[%Sender%]"}});
    auto* text = shown->findChild<QPlainTextEdit*>(QStringLiteral("msgText"));
    auto* menus = shown->findChild<editor::InsertionMenu*>();
    ASSERT_TRUE(text && menus);
    shown->resize(640, 520);
    shown->show();
    ASSERT_TRUE(test::wait_until([&] { return shown->isActiveWindow() || shown->isVisible(); }));
    // The menu as the right button opens it, a little into the field.
    QMenu* menu = menus->build(text);
    ASSERT_TRUE(menu);
    const QPoint at = text->mapToGlobal(QPoint(150, 30));
    menu->popup(at);
    ASSERT_TRUE(test::wait_until([&] { return menu->isVisible(); }));
    const QString screen_file = test::save_screen_when_drawn(menu, QStringLiteral("subst-screen"));
    ASSERT_FALSE(screen_file.isEmpty());
    // The field's corner to the menu's bottom, in the picture's proportions.
    const QSize size(492, 227);
    const QPoint corner = text->mapToGlobal(QPoint(0, 0));
    const int height = std::min(menu->geometry().bottom() + 8 - corner.y(), text->height());
    const QRect region(corner, QSize(width_for(height, size), height));
    const QImage screen(screen_file);
    ASSERT_FALSE(screen.isNull());
    menu->close();
    ASSERT_TRUE(keep(screen.copy(region), "subst.gif", size, text->palette().color(QPalette::Base)));
}

} // namespace
