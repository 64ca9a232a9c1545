// The pages' own rules beyond storing fields: the SOAP port check while typing, defaults-first versus
// dictionary-alone loading, the plugin check buttons, the password page, the log patterns, the
// gateway address beside the gateway page, and a stored value that is no dictionary.

#include "pages/tests/pages_fixture.h"
#include "pages/plugins_page.h"
#include "pages/soap_port_validator.h"
#include "panel/password_record.h"
#include "testsupport/desktop/screenshot.h"
#include "widgets/alt_key_handler.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

namespace dovrel::pages::test {
namespace {

struct PortText {
    const char* name;
    const char* text;
    bool accepted;
};

class SoapPortText : public testing::TestWithParam<PortText> {};

TEST_P(SoapPortText, WholeTextMustBeEmptyOrFromTwoTo65534) {
    EXPECT_EQ(acceptable_soap_port_text(QString::fromLatin1(GetParam().text)), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, SoapPortText,
    testing::Values(PortText{"Empty", "", true}, PortText{"Zero", "0", false}, PortText{"One", "1", false},
                    PortText{"Two", "2", true}, PortText{"Default", "8090", true}, PortText{"Highest", "65534", true},
                    PortText{"TooHigh", "65535", false}, PortText{"SixDigits", "100000", false},
                    PortText{"LeadingZero", "080", false}, PortText{"Sign", "+80", false},
                    PortText{"Blank", " 80", false}, PortText{"Letters", "80a", false}),
    [](const testing::TestParamInfo<PortText>& info) { return std::string(info.param.name); });

class PageEdges : public PagesFixture {};

TEST_F(PageEdges, TypingIntoTheSoapPortIsCheckedAndAnEmptyFieldBecomes8090) {
    open();
    auto* port = find<QLineEdit>("w50soap", "portLineEdit");
    ASSERT_NE(port, nullptr);
    port->clear();
    QTest::keyClicks(port, QStringLiteral("1"));  // 1 alone is no port: refused
    EXPECT_EQ(port->text(), QString());
    QTest::keyClicks(port, QStringLiteral("2"));
    EXPECT_EQ(port->text(), QStringLiteral("2"));
    QTest::keyClicks(port, QStringLiteral("0000"));
    EXPECT_EQ(port->text(), QStringLiteral("20000"));
    QTest::keyClicks(port, QStringLiteral("0"));  // 200000
    EXPECT_EQ(port->text(), QStringLiteral("20000"));
    port->clear();
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(port, &out);
    EXPECT_EQ(port->text(), QStringLiteral("8090"));
}

TEST_F(PageEdges, DefaultsFirstPagesShowDefaultsForMissingFieldsOthersKeepWhatTheyShowed) {
    open();
    // General loads defaults first: a value without hangup shows it ticked.
    ASSERT_TRUE(page("special")->set_data("hangup 0").ok());
    ASSERT_TRUE(page("special")->set_data("deleteread 1").ok());
    EXPECT_TRUE(find<QCheckBox>("special", "hangupCheckBox")->isChecked());
    EXPECT_TRUE(find<QCheckBox>("special", "deleteread" "CheckBox")->isChecked());
    // E-mail to SMS loads the dictionary alone: a value without prefix keeps the one shown last.
    ASSERT_TRUE(page("x00smtp")->set_data("prefix 00").ok());
    ASSERT_TRUE(page("x00smtp")->set_data("enable 1").ok());
    EXPECT_EQ(find<QLineEdit>("x00smtp", "prefixLineEdit")->text(), QStringLiteral("00"));
    // A value that is no dictionary leaves the page as it was.
    EXPECT_FALSE(page("x00smtp")->set_data("enable {1").ok());
    EXPECT_TRUE(find<QCheckBox>("x00smtp", "enableCheckBox")->isChecked());
}

TEST_F(PageEdges, AnAltLetterThatOnlyOneCheckButtonBearsTicksIt) {
    dialog->open_for(platform::RunAs::desktop, kPort, "special");
    auto* keys = dialog->findChild<gu::AltKeyHandler*>(QStringLiteral("altKeyHandler"));
    ASSERT_NE(keys, nullptr);
    EXPECT_TRUE(keys->handle(QLatin1Char('o')));  // "Optimize for throughput"
    EXPECT_TRUE(keys->handle(QLatin1Char('h')));  // two "H" check buttons: the focus moves, nothing is ticked
    EXPECT_EQ(as_map(page("special")->get_data().value()),
              as_map("deleteread 0 disablemenu 0 handleincoming 0 hangup 1 bulkmode 1 lslimit {} textenc ansi"));
    dialog->cancel();
}

TEST_F(PageEdges, CheckButtonsStoreOneAndZeroAndKeepOtherTextsUntilClicked) {
    open();
    ASSERT_TRUE(page("special")->set_data("bulkmode yes deleteread maybe").ok());
    auto* bulk = find<QCheckBox>("special", "bulkmodeCheckBox");
    EXPECT_TRUE(bulk->isChecked());  // any true text shows ticked
    EXPECT_EQ(as_map(page("special")->get_data().value())["bulkmode"], "yes");
    EXPECT_EQ(as_map(page("special")->get_data().value())["deleteread"], "maybe");
    bulk->click();
    EXPECT_EQ(as_map(page("special")->get_data().value())["bulkmode"], "0");
    bulk->click();
    EXPECT_EQ(as_map(page("special")->get_data().value())["bulkmode"], "1");
}

TEST_F(PageEdges, PluginFilesGiveCheckButtonsInNameOrder) {
    open();
    QStringList labels;
    for (const char* name : {"aCheckBox", "bCheckBox", "cCheckBox"}) {
        auto* check = find<QCheckBox>("z0apps", name);
        ASSERT_NE(check, nullptr) << name;
        EXPECT_FALSE(check->isHidden());
        labels << check->text();
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    find<QCheckBox>("z0apps", "bCheckBox")->click();
    press_ok();
    EXPECT_EQ(as_map(stored("Plugin.z0apps")), as_map("a 0 b 1 c 0"));

    // The machine-wide folder has no plugin: that port shows none and stores nothing here.
    dialog->open_for(platform::RunAs::machine, kPort);
    EXPECT_TRUE(find<QCheckBox>("z0apps", "aCheckBox")->isHidden());
    EXPECT_FALSE(find<QLabel>("z0apps", "noPluginsLabel")->isHidden());
    EXPECT_EQ(page("z0apps")->get_data().value_or("?"), "");
    dialog->cancel();
}

// Guards the General page's widest caption, "Text file output encoding", which ran into the frame of
// its narrow list: a caption keeps clear space before its field.
TEST_F(PageEdges, CaptionsKeepClearOfTheirFields) {
    dialog->open_for(platform::RunAs::desktop, kPort, "special");
    QApplication::processEvents();
    auto* caption = find<QLabel>("special", "textencLabel");
    auto* list = find<QWidget>("special", "textencComboBox");
    ASSERT_NE(caption, nullptr);
    ASSERT_NE(list, nullptr);
    const int text_end = caption->x() + caption->fontMetrics().horizontalAdvance(QStringLiteral("Text file output encoding"));
    EXPECT_GE(list->x() - text_end, 8) << "caption text ends at " << text_end << ", list starts at " << list->x();
    dialog->cancel();
}

// Guards the files the service will not run: they were left off the page without a word, so a user
// could not tell why a plugin he copied in never showed. They are listed, disabled, with the reason.
TEST_F(PageEdges, RefusedPluginFilesAreListedDisabledWithTheReason) {
    const QString folder = QString::fromStdString(platform::plugins_folder(platform::RunAs::desktop));
    const QString shared = folder + QStringLiteral("/shared.app");
    const QString badly_named = folder + QStringLiteral("/My plugin.app");
    for (const QString& path : {shared, badly_named}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("proc incoming_sms {record} {}\n");
    }
    ASSERT_TRUE(QFile::setPermissions(shared, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup));
    auto plugins = PluginsPage::from_plugin_folders();
    QFile::remove(shared);
    QFile::remove(badly_named);
    ASSERT_NE(plugins, nullptr);
    plugins->set_port(platform::RunAs::desktop, kPort);
    QStringList refused;
    for (auto* check : plugins->findChildren<QCheckBox*>(QStringLiteral("refusedPluginCheckBox"))) {
        EXPECT_FALSE(check->isEnabled());
        EXPECT_FALSE(check->isHidden());
        refused << check->text();
    }
    EXPECT_EQ(refused, (QStringList{QStringLiteral("My plugin.app: not used, its name may hold only letters, digits, \"_\" and \"-\""),
                                    QStringLiteral("shared.app: not used, writable by group or others")}));
    // Only the usable plugins are fields of the page.
    EXPECT_EQ(as_map(plugins->get_data().value()), as_map("a 0 b 0 c 0"));
    plugins->resize(400, 200);
    EXPECT_FALSE(dovrel::test::save_screenshot(plugins.get(), QStringLiteral("plugins-refused")).isEmpty());
}

TEST_F(PageEdges, TwoDifferentPasswordsKeepTheOldLockAndTheOtherPagesAreStoredAllTheSame) {
    const std::string old_record = panel::format_password_record(panel::make_password_record("old", 1000).value());
    store("Plugin.z1locking", old_record);
    open();
    auto* set_new = find<QCheckBox>("z1locking", "newPasswordCheckBox");
    auto* password = find<QLineEdit>("z1locking", "passwordLineEdit");
    auto* retyped = find<QLineEdit>("z1locking", "retypedLineEdit");
    EXPECT_FALSE(password->isEnabled());
    set_new->click();
    EXPECT_TRUE(password->isEnabled());
    password->setText(QStringLiteral("new one"));
    retyped->setText(QStringLiteral("new 0ne"));
    find<QLineEdit>("modeminit", "init2LineEdit")->setText(QStringLiteral("+CMEE=1"));
    panel::fakes::answer_every_box();
    press_ok();
    EXPECT_EQ(panel::fakes::shown_boxes(),
              QStringList{QStringLiteral("Dovrel - test.dvr | Two passwords differ. Password unchanged.")});
    EXPECT_EQ(stored("Plugin.z1locking"), old_record);
    EXPECT_EQ(as_map(stored("Plugin.modeminit"))["init2"], "+CMEE=1");
    EXPECT_EQ(password_check.accepted_password(), "");

    // Opened again, the page starts without a new password; the same password twice sets it.
    open();
    EXPECT_FALSE(set_new->isChecked());
    EXPECT_EQ(password->text(), QString());
    set_new->click();
    password->setText(QStringLiteral("new one"));
    retyped->setText(QStringLiteral("new one"));
    press_ok();
    const auto record = panel::parse_password_record(stored("Plugin.z1locking"));
    EXPECT_TRUE(panel::password_matches(record, "new one"));
    EXPECT_FALSE(panel::password_matches(record, "old"));
    EXPECT_EQ(password_check.accepted_password(), "new one");
}

TEST_F(PageEdges, ANewRecordReplacesTheWholeOldOne) {
    open();
    // Nothing of the record shown before survives, not even its scheme.
    ASSERT_TRUE(page("z1locking")->set_data("salt 12 key abc scheme pbkdf2-sha256:5").ok());
    ASSERT_TRUE(page("z1locking")->set_data("salt 13 key def").ok());
    EXPECT_EQ(page("z1locking")->get_data().value_or("?"), "salt 13 key def");
}

TEST_F(PageEdges, PatternsOnSeveralLinesAreStoredOnePerLineWithoutATrailingLineBreak) {
    open();
    auto* patterns = find<QPlainTextEdit>("y0logfilt", "suppressTextEdit");
    ASSERT_NE(patterns, nullptr);
    patterns->setFocus();
    QTest::keyClicks(patterns, QStringLiteral("<ACTION>*"));
    QTest::keyClick(patterns, Qt::Key_Return);  // a new line, not the dialog's OK
    QTest::keyClicks(patterns, QStringLiteral("*Shut down*"));
    QTest::keyClick(patterns, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    press_ok();
    EXPECT_EQ(as_map(stored("Plugin.y0logfilt"))["suppress"], "<ACTION>*\n*Shut down*");
}

TEST_F(PageEdges, TheGatewayAddressIsThePortsOwnValue) {
    open();
    auto* address = find<QLineEdit>("x0ccgw", "gatewayAddressLineEdit");
    ASSERT_NE(address, nullptr);
    press_ok();
    EXPECT_EQ(stored("GatewayAddress"), "<none>");  // left empty: the gateway's default, nothing written

    open();
    address->setText(QStringLiteral(" https://sms.example.net "));
    press_ok();
    EXPECT_EQ(stored("GatewayAddress"), "https://sms.example.net");
    EXPECT_EQ(as_map(stored("Plugin.x0ccgw")).count("GatewayAddress"), 0u);

    open();
    EXPECT_EQ(address->text(), QStringLiteral("https://sms.example.net"));
    address->clear();
    press_ok();
    EXPECT_EQ(stored("GatewayAddress"), "");  // emptied: back to the default
}

} // namespace
} // namespace dovrel::pages::test
