// The port settings dialog over the registry stand-in: loading, OK (all or nothing), Cancel, the page
// list, secret fields at rest, and the Line Parameters page's codec.

#include "panel/line_parameters.h"
#include "panel/port_settings_dialog.h"
#include "panel/tests/boxes.h"
#include "panel/tests/fake_page.h"
#include "testsupport/desktop/screenshot.h"
#include "widgets/combo_box.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

using namespace dovrel;
using namespace dovrel::panel;
using platform::Hive;
using platform::RunAs;

namespace {

// Runs on port 4, whose current-user key SetUp deletes, so every test starts with nothing stored.
class PortSettingsDialogTest : public testing::Test {
protected:
    void SetUp() override {
        fakes::answer_every_box();
        (void)registry.delete_key(Hive::current_user, platform::port_key(port));
    }
    // The dialog takes ownership of the page. The raw pointer stays valid while the dialog lives
    // and lets tests edit or break that page.
    fakes::FakePage* add(std::string key, std::string title, std::string defaults) {
        auto page = std::make_unique<fakes::FakePage>(std::move(key), std::move(title), std::move(defaults));
        auto* raw = page.get();
        EXPECT_TRUE(dialog.add_page(std::move(page)));
        return raw;
    }
    std::string stored(const std::string& name) {
        return registry.read(Hive::current_user, platform::port_key(port), name).value_or("<none>");
    }
    void store(const std::string& name, const std::string& value) {
        ASSERT_TRUE(registry.write(Hive::current_user, platform::port_key(port), name, value).ok());
    }

    const int port = 4;
    platform::Registry registry;
    platform::DataProtection protection;
    PortSettingsDialog dialog{registry, protection};
};

// With only the built-in page there is nothing to choose, so the page list stays hidden and
// "basic" is shown. The title names the port number.
TEST_F(PortSettingsDialogTest, OnlyTheBuiltInPageHidesTheList) {
    dialog.open_for(RunAs::desktop, port);
    EXPECT_FALSE(dialog.page_list_shown());
    EXPECT_EQ(dialog.shown_page(), "basic");
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Settings for COM4:"));
}

TEST_F(PortSettingsDialogTest, NeverConfiguredPortShowsDefaultsAndOkStoresEveryPage) {
    add("w50soap", "SOAP Web Service", "enable 0 port 8090 bind 127.0.0.1");
    add("modeminit", "Modem Init", "init1 +MODE=2 init2 {}");
    EXPECT_EQ(dialog.page_keys(), (std::vector<std::string>{"basic", "modeminit", "w50soap"}));
    // A key that differs from an added one only in letter case is refused, so the test expects key
    // comparison to ignore case.
    EXPECT_FALSE(dialog.add_page(std::make_unique<fakes::FakePage>("W50SOAP", "again", "")));

    QSignalSpy saved(&dialog, &PortSettingsDialog::saved);
    // The third argument chooses the first page shown; it shows the list because two plugin pages
    // were added.
    dialog.open_for(RunAs::desktop, port, "w50soap");
    EXPECT_TRUE(dialog.page_list_shown());
    EXPECT_EQ(dialog.shown_page(), "w50soap");
    dialog.show_page("basic");
    EXPECT_FALSE(test::save_screenshot(&dialog, QStringLiteral("settings-dialog")).isEmpty());
    dialog.show_page("w50soap");
    const auto* basic = dialog.line_parameters_page();
    EXPECT_EQ(basic->list(0)->text(), QStringLiteral("9600"));
    EXPECT_EQ(basic->list(1)->text(), QStringLiteral("None"));
    EXPECT_FALSE(basic->disable_box()->isChecked());

    // OK writes every page in one go. Line parameters go to "PortSettings" as five comma-separated
    // fields, and each plugin page goes to "Plugin.<key>" with its defaults when it was never
    // configured.
    dialog.findChild<QAbstractButton*>(QStringLiteral("okButton"))->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(stored("PortSettings"), "9600,n,8,1,none");
    EXPECT_EQ(stored("Plugin.w50soap"), "enable 0 port 8090 bind 127.0.0.1");
    EXPECT_EQ(stored("Plugin.modeminit"), "init1 +MODE=2 init2 {}");
    EXPECT_EQ(stored("Device"), "<none>");  // the default device is not written
    ASSERT_EQ(saved.count(), 1);
}

TEST_F(PortSettingsDialogTest, CancelWritesNothingAndReopeningShowsTheStoredValues) {
    auto* soap = add("w50soap", "SOAP Web Service", "enable 0");
    store("Plugin.w50soap", "enable 1 port 8091");
    dialog.open_for(RunAs::desktop, port);
    // Opening loads the stored value, not the page's default "enable 0".
    EXPECT_EQ(soap->edit().text(), QStringLiteral("enable 1 port 8091"));
    soap->edit().setText(QStringLiteral("enable 0"));
    // Escape closes the dialog without writing the edited text, and reopening brings the stored
    // text back.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(stored("Plugin.w50soap"), "enable 1 port 8091");
    EXPECT_EQ(stored("PortSettings"), "<none>");
    dialog.open_for(RunAs::desktop, port);
    EXPECT_EQ(soap->edit().text(), QStringLiteral("enable 1 port 8091"));
}

// This test expects the "pin" page to be treated as secret.
TEST_F(PortSettingsDialogTest, SecretFieldsAreProtectedAtRestAndPlainOnThePage) {
    auto* pin = add("pin", "PIN Code", "");
    dialog.open_for(RunAs::desktop, port);
    pin->edit().setText(QStringLiteral("pin 4711"));
    ASSERT_TRUE(dialog.save());
    // At rest the value carries kProtectedMarker and not the plain digits. Reopening and
    // current_settings both give back the plain "pin 4711".
    const std::string at_rest = stored("Plugin.pin");
    EXPECT_EQ(at_rest.find("4711"), std::string::npos) << at_rest;
    EXPECT_NE(at_rest.find(platform::kProtectedMarker), std::string::npos) << at_rest;
    pin->edit().clear();
    dialog.open_for(RunAs::desktop, port);
    EXPECT_EQ(pin->edit().text(), QStringLiteral("pin 4711"));
    EXPECT_EQ(dialog.current_settings(RunAs::desktop, port).at("pin"), "pin 4711");
}

// Guards all-or-nothing: a page that refuses, or a registry that refuses the write, leaves every
// stored value as it was, keeps the dialog open and sends no re-read.
TEST_F(PortSettingsDialogTest, AFailureAnywhereWritesNoPage) {
    // First failure case: page b2 refuses to give its data. Save must return false, leave the new
    // text of a1 unwritten, keep the dialog open and show one box.
    auto* first = add("a1", "First", "x 1");
    auto* second = add("b2", "Second", "y 1");
    store("Plugin.a1", "x old");
    QSignalSpy saved(&dialog, &PortSettingsDialog::saved);
    dialog.open_for(RunAs::desktop, port);
    first->edit().setText(QStringLiteral("x new"));
    second->refuse_get = true;
    EXPECT_FALSE(dialog.save());
    EXPECT_EQ(stored("Plugin.a1"), "x old");
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(fakes::shown_boxes().size(), 1);

    second->refuse_get = false;
    std::filesystem::path key_file;
    // Finds the key's value file: a ".values" file under the current-user root whose folder name
    // contains "4", the port. When several match, the last one is used.
    for (const auto& item : std::filesystem::recursive_directory_iterator(registry.roots().current_user)) {
        if (item.path().filename() == ".values" && item.path().parent_path().filename().string().find("4") != std::string::npos) {
            key_file = item.path();
        }
    }
    ASSERT_FALSE(key_file.empty());
    std::filesystem::remove(key_file);
    std::filesystem::create_directory(key_file);  // the atomic replacement of the key's file fails
    EXPECT_FALSE(dialog.save());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(fakes::shown_boxes().size(), 2);
    EXPECT_EQ(saved.count(), 0);
    // The directory is removed so the key folder does not stay blocked.
    std::filesystem::remove(key_file);
}

TEST_F(PortSettingsDialogTest, AFailingSetDataKeepsWhatThePageShowed) {
    auto* page = add("a1", "First", "x 1");
    dialog.open_for(RunAs::desktop, port);
    // A page that refuses new data keeps showing "x 1" from the first open instead of the stored
    // "x 2", and the dialog still opens.
    page->refuse_set = true;
    store("Plugin.a1", "x 2");
    dialog.open_for(RunAs::desktop, port);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(page->edit().text(), QStringLiteral("x 1"));
}

TEST_F(PortSettingsDialogTest, TheChosenDeviceIsStored) {
    dialog.open_for(RunAs::desktop, port);
    auto* device = dialog.findChild<gu::ComboBox*>(QStringLiteral("deviceComboBox"));
    // For port 4 the field shows /dev/ttyS3 when no device is stored.
    EXPECT_EQ(device->text(), QStringLiteral("/dev/ttyS3"));
    device->set_text(QStringLiteral("/dev/ttyUSB0"));
    ASSERT_TRUE(dialog.save());
    EXPECT_EQ(stored("Device"), "/dev/ttyUSB0");
}

// Regression: a click on a page's title in the page list did not show the page (its label took no
// mouse input, so its link never fired).
TEST_F(PortSettingsDialogTest, AClickOnAPageTitleShowsThePage) {
    ASSERT_TRUE(dialog.add_page(std::make_unique<fakes::FakePage>("x00fake", "Fake", "")));
    dialog.open_for(RunAs::desktop, port);
    ASSERT_EQ(dialog.shown_page(), "basic");
    auto* title = dialog.findChild<QLabel*>(QStringLiteral("x00fakePageLabel"));
    ASSERT_TRUE(title);
    QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(4, title->height() / 2));
    EXPECT_EQ(dialog.shown_page(), "x00fake");
}

// Guards clearing the device field: an empty field wrote nothing and the old device came back; it
// gives the port its default device again.
TEST_F(PortSettingsDialogTest, AnEmptiedDeviceFieldGoesBackToTheDefaultDevice) {
    store("Device", "/dev/ttyUSB0");
    dialog.open_for(RunAs::desktop, port);
    auto* device = dialog.findChild<gu::ComboBox*>(QStringLiteral("deviceComboBox"));
    EXPECT_EQ(device->text(), QStringLiteral("/dev/ttyUSB0"));
    // Select-all followed by Delete empties the entry. Saving then removes "Device", and reopening
    // shows the default device again.
    device->entry()->selectAll();
    QTest::keyClick(device->entry(), Qt::Key_Delete);
    ASSERT_TRUE(dialog.save());
    EXPECT_EQ(stored("Device"), "<none>");
    dialog.open_for(RunAs::desktop, port);
    EXPECT_EQ(device->text(), QStringLiteral("/dev/ttyS3"));
}

// Regression: a device typed into the field (not taken from its list) was dropped at OK.
TEST_F(PortSettingsDialogTest, TheTypedDeviceIsStored) {
    dialog.open_for(RunAs::desktop, port);
    auto* device = dialog.findChild<gu::ComboBox*>(QStringLiteral("deviceComboBox"));
    device->entry()->selectAll();
    // Typed character by character into the entry, so the value never comes from the list.
    QTest::keyClicks(device->entry(), QStringLiteral("/dev/pts/7"));
    ASSERT_TRUE(dialog.save());
    EXPECT_EQ(stored("Device"), "/dev/pts/7");
}

// The dialog's left edge must touch the button's right edge and its bottom must be level with the
// button's bottom. For example, a button at global x 120 with width 80 puts the dialog's frame at
// x 200.
TEST_F(PortSettingsDialogTest, OpensBesideTheAnchorButton) {
    QWidget window;
    window.setGeometry(100, 300, 400, 200);
    auto* button = new QWidget(&window);
    button->setGeometry(20, 150, 80, 30);
    window.show();
    dialog.open_for(RunAs::desktop, port, "basic", button);
    const QPoint corner = button->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(dialog.frameGeometry().left(), corner.x() + button->width());
    EXPECT_EQ(dialog.frameGeometry().top() + dialog.frameGeometry().height(), corner.y() + button->height());
}

// Beside a button at the screen's right edge there is no room: the dialog moves left onto the
// screen, its bottom still level with the button's.
TEST_F(PortSettingsDialogTest, BesideAButtonAtTheScreensEdgeStaysOnTheScreen) {
    add("w50soap", "SOAP Web Service", "enable 0 port 8090 bind 127.0.0.1");
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    // The window ends at the screen's right edge and the button's right edge is 20 pixels inside
    // it, so the dialog cannot open to the right of the button.
    window.setGeometry(available.right() - 300, available.top() + 300, 300, 200);
    auto* button = new QWidget(&window);
    button->setGeometry(200, 150, 80, 30);
    window.show();
    dialog.open_for(RunAs::desktop, port, "basic", button);
    EXPECT_TRUE(available.contains(dialog.frameGeometry()));
    // left plus width is one past right(), so the dialog's frame ends exactly at the available
    // area's right border.
    EXPECT_EQ(dialog.frameGeometry().left() + dialog.frameGeometry().width(), available.left() + available.width());
    EXPECT_EQ(dialog.frameGeometry().top() + dialog.frameGeometry().height(),
              button->mapToGlobal(QPoint(0, 0)).y() + button->height());
}

// One stored PortSettings text, the five labels shown, the disable box state, and the text OK
// writes back.
struct LineCase {
    const char* name;
    const char* stored;
    std::vector<QString> shown;  // the five lists' labels
    bool disabled;
    const char* written;
};

class LineParametersRows : public PortSettingsDialogTest, public testing::WithParamInterface<LineCase> {};

// Loads the stored text, checks each list's label and the disable box, then saves with no edits
// and compares what is written.
TEST_P(LineParametersRows, ShowsAndWritesBack) {
    const LineCase& c = GetParam();
    store("PortSettings", c.stored);
    dialog.open_for(RunAs::desktop, port);
    for (std::size_t i = 0; i < c.shown.size(); ++i) {
        EXPECT_EQ(dialog.line_parameters_page()->list(i)->text(), c.shown[i]) << i;
    }
    EXPECT_EQ(dialog.line_parameters_page()->disable_box()->isChecked(), c.disabled);
    ASSERT_TRUE(dialog.save());
    EXPECT_EQ(stored("PortSettings"), c.written);
}

// "hw-" checks the disable box and is written back unchanged. Missing fields show empty labels and
// are written as empty fields, giving "9600,n,8,,". Values outside the lists, such as 14400 and
// 1.5, are shown and kept, and the sixth field is dropped.
INSTANTIATE_TEST_SUITE_P(
    , LineParametersRows,
    testing::Values(
        LineCase{"DisabledPort", "115200,e,7,1,hw-", {"115200", "Even", "7", "1", "Hardware"}, true, "115200,e,7,1,hw-"},
        LineCase{"MissingFields", "9600,n,8", {"9600", "None", "8", "", ""}, false, "9600,n,8,,"},
        LineCase{"ValueOutsideTheList", "14400,o,8,1.5,sw,extra", {"14400", "Odd", "8", "1.5", "XON/XOFF"}, false,
                 "14400,o,8,1.5,sw"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
