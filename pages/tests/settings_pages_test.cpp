// Every settings page in one table: what a port without values shows, what a stored value shows and
// gives back, and what the service's own configuration reader makes of what OK stored (secret fields
// protected in the registry, plain for the service). Values are those the service's tests use.

#include "bus/port_configuration.h"
#include "gateways/http/gateway_form.h"
#include "gateways/pop3/pop3_settings.h"
#include "gateways/smtp/smtp_settings.h"
#include "pages/tests/pages_fixture.h"
#include "panel/password_record.h"
#include "service/registry_configuration.h"
#include "testsupport/desktop/screenshot.h"

#include <functional>

namespace dovrel::pages::test {
namespace {

using service::RegistryConfiguration;

// key is both the page key and the suffix of the stored entry "Plugin.<key>". stored gives the
// dict text to set. check_reader asserts on the service's reading of what OK stored.
struct PageRow {
    const char* name;
    std::string key;
    std::string shown_defaults;  // what the page gives for a port without values
    // A function rather than a string, because the PasswordProtection row builds its record at run
    // time.
    std::function<std::string()> stored;
    std::string secret_field;  // stored protected; "" when the page has none
    std::function<void(const RegistryConfiguration&)> check_reader;
};

// "<absent>" marks a missing field so that an expected "" means a field present and empty.
std::string field(const RegistryConfiguration& read, const char* page, const char* name) {
    return read.config.field(page, name).value_or("<absent>");
}

std::string fixed(const char* text) { return text; }

// The table is a function-local static, built on the first call.
const std::vector<PageRow>& rows() {
    static const std::vector<PageRow> table{
        {"ModemInit", "modeminit", "init1 +MODE=2 init2 {} init3 {} init4 {} init5 {}",
         [] { return fixed("init1 {AT+CMEE=1} init3 +CSCS=\"GSM\""); }, "",
         [](const RegistryConfiguration& read) {
             // The braces in the stored "{AT+CMEE=1}" are Tcl quoting, so the reader gives the
             // bare command.
             EXPECT_EQ(field(read, "modeminit", "init1"), "AT+CMEE=1");
             // init2 is not in the stored value. The page kept its default {}, OK stored it, and
             // the reader gives "".
             EXPECT_EQ(field(read, "modeminit", "init2"), "");
             EXPECT_EQ(field(read, "modeminit", "init3"), "+CSCS=\"GSM\"");
         }},
        {"Pin", "pin", "pin {}", [] { return fixed("pin 4711"); }, "pin",
         [](const RegistryConfiguration& read) { EXPECT_EQ(field(read, "pin", "pin"), "4711"); }},
        {"General", "special",
         "deleteread 0 disablemenu 0 handleincoming 0 hangup 1 bulkmode 0 lslimit {} textenc ansi",
         [] { return fixed("handleincoming 1 lslimit 100000 disablemenu 1 textenc utf-8"); }, "",
         [](const RegistryConfiguration& read) {
             // derive_main_settings turns lslimit into log_size_limit and disablemenu into
             // tray_menu_disabled.
             const auto main = service::derive_main_settings(read.config);
             // value_or(-1) makes a missing limit differ from any real one.
             EXPECT_EQ(main.log_size_limit.value_or(-1), 100000);
             EXPECT_TRUE(main.tray_menu_disabled);
             EXPECT_EQ(field(read, "special", "handleincoming"), "1");
             EXPECT_EQ(field(read, "special", "hangup"), "1");
             EXPECT_EQ(field(read, "special", "textenc"), "utf-8");
         }},
        {"SoapWebService", "w50soap", "enable 0 bind 127.0.0.1 port 8090", [] { return fixed("enable 1 port 8091"); }, "",
         [](const RegistryConfiguration& read) {
             auto web = service::derive_web_settings(read.config);
             ASSERT_TRUE(web.ok()) << web.error();
             EXPECT_TRUE(web->enable);
             EXPECT_EQ(web->port, "8091");
             EXPECT_EQ(web->bind, "127.0.0.1");
         }},
        {"EmailToSms", "x00smtp", "enable 0 localonly 1 port 25 prefix +",
         [] { return fixed("enable 1 port 2525 localonly 0 prefix 00"); }, "",
         [](const RegistryConfiguration& read) {
             auto smtp = smtp::settings_from_port(read.config.pages);
             ASSERT_TRUE(smtp.ok()) << smtp.error();
             // The result is checked twice: the outer ok for a read error, and has_value for a
             // configured SMTP gateway.
             ASSERT_TRUE(smtp->has_value());
             EXPECT_TRUE((*smtp)->enable);
             EXPECT_FALSE((*smtp)->localonly);
             EXPECT_EQ((*smtp)->port, 2525);
             EXPECT_EQ((*smtp)->prefix, "00");
         }},
        {"SmsByEmail", "x01bypop", "enable 0 host {} port 110 username {} password {} interval 60",
         [] { return fixed("enable 1 host 127.0.0.1 port 1110 username sms password {pop secret} interval 5 tls starttls"); },
         "password",
         [](const RegistryConfiguration& read) {
             const auto pop = pop3::read_pop3_settings(pop3::find_pop3_page(read.config.pages));
             EXPECT_TRUE(pop.enable);
             EXPECT_EQ(pop.host, "127.0.0.1");
             EXPECT_EQ(pop.port, "1110");
             EXPECT_EQ(pop.username, "sms");
             // Stored braced and protected at rest, the password reaches the reader plain and
             // without its braces.
             EXPECT_EQ(pop.password, "pop secret");
             EXPECT_EQ(pop.interval, 5);
             EXPECT_EQ(pop.tls, pop3::TlsMode::starttls);
             EXPECT_EQ(pop.warning, "");
         }},
        {"SendViaWeb", "x0ccgw", "use 0 user {} passwd {} apiid {} from {}",
         [] { return fixed("use 1 user joe passwd GwSecret99 apiid 3141 from 4790000000"); }, "passwd",
         [](const RegistryConfiguration& read) {
             auto gateway = gateways::gateway_settings(read.config);
             ASSERT_TRUE(gateway.has_value());
             EXPECT_EQ(gateway->user, "joe");
             EXPECT_EQ(gateway->password, "GwSecret99");
             EXPECT_EQ(gateway->api_id, "3141");
             EXPECT_EQ(gateway->from, "4790000000");
         }},
        {"ReceiveViaFtp", "x0cdftp", "use 0 user {} passwd {} host {} filepath {} skip 1",
         [] { return fixed("use 1 user ftpuser passwd FtpSecret host 127.0.0.1:2121 filepath /log/sms.log skip 0"); },
         "passwd",
         [](const RegistryConfiguration& read) {
             EXPECT_EQ(field(read, "x0cdftp", "use"), "1");
             // The FTP password, protected at rest, comes back plain.
             EXPECT_EQ(field(read, "x0cdftp", "passwd"), "FtpSecret");
             EXPECT_EQ(field(read, "x0cdftp", "host"), "127.0.0.1:2121");
             EXPECT_EQ(field(read, "x0cdftp", "filepath"), "/log/sms.log");
             EXPECT_EQ(field(read, "x0cdftp", "skip"), "0");
         }},
        {"LogSuppression", "y0logfilt", "suppress {}", [] { return fixed("suppress {*Shut down*\n<ACTION>*}"); }, "",
         [](const RegistryConfiguration& read) {
             // The two-line suppress value becomes one pattern per line.
             EXPECT_EQ(service::derive_main_settings(read.config).log_suppression,
                       (std::vector<std::string>{"*Shut down*", "<ACTION>*"}));
         }},
        {"Plugins", "z0apps", "a 0 b 0 c 0", [] { return fixed("a 1 c 0 gone 1"); }, "",
         [](const RegistryConfiguration& read) {
             EXPECT_EQ(field(read, "z0apps", "a"), "1");
             // b is missing from the stored value, so the page's default 0 is what OK stored.
             EXPECT_EQ(field(read, "z0apps", "b"), "0");
             EXPECT_EQ(field(read, "z0apps", "gone"), "1");  // a plugin no longer there keeps its field
         }},
        {"PasswordProtection", "z1locking", "key {} salt {}",
         [] {
             // The static makes every call give the same text. The tests call stored() several
             // times and compare the results.
             static const std::string record =
                 panel::format_password_record(panel::make_password_record("lock", 1000).value());
             return record;
         },
         "",
         [](const RegistryConfiguration& read) {
             // Only the editor's password check reads it; the record arrives whole.
             const auto record = panel::parse_password_record(read.config.page("z1locking").value_or(""));
             EXPECT_TRUE(panel::password_matches(record, "lock"));
             EXPECT_FALSE(panel::password_matches(record, "other"));
         }},
    };
    return table;
}

class PageTable : public PagesFixture, public testing::WithParamInterface<PageRow> {};

TEST_P(PageTable, APortWithoutValuesShowsTheDefaultsAndOkStoresThem) {
    const PageRow& row = GetParam();
    open();
    panel::SettingsPage* shown = page(row.key);
    ASSERT_NE(shown, nullptr);
    dialog->show_page(row.key);
    // The screenshot is saved under the page key; an empty returned path means it failed.
    EXPECT_FALSE(dovrel::test::save_screenshot(dialog.get(), QString::fromStdString(row.key)).isEmpty());
    auto data = shown->get_data();
    ASSERT_TRUE(data.ok()) << data.error();
    EXPECT_EQ(as_map(*data), as_map(row.shown_defaults));
    // Every widget of the page leads F1 to the page's help topic.
    for (const QWidget* widget : shown->widget()->findChildren<QWidget*>()) {
        // The streamed object name shows which widget has the wrong help topic.
        EXPECT_EQ(widget->property("helpSection").toString().toStdString(), shown->help_topic())
            << widget->objectName().toStdString();
    }
    press_ok();
    // OK on untouched defaults stores exactly what the page showed.
    EXPECT_EQ(as_map(stored("Plugin." + row.key)), as_map(row.shown_defaults));
}

TEST_P(PageTable, AStoredValueShowsAndComesBackAsStored) {
    const PageRow& row = GetParam();
    open();
    panel::SettingsPage* shown = page(row.key);
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(shown->set_data(row.stored()).ok());
    // What the value lacks, the page shows as it did: here the defaults of a port without values.
    auto expected = as_map(row.shown_defaults);
    // Stored fields overlay the defaults. For Plugins, "a 0 b 0 c 0" with "a 1 c 0 gone 1" gives a
    // 1, b 0, c 0 and gone 1.
    for (const auto& [name, value] : as_map(row.stored())) expected[name] = value;
    EXPECT_EQ(as_map(shown->get_data().value_or("?")), expected);
    // Stored through the dialog and opened again, the page shows the same.
    store("Plugin." + row.key, row.stored());
    open();
    EXPECT_EQ(as_map(shown->get_data().value_or("?")), expected);
}

TEST_P(PageTable, TheServiceReadsWhatOkStored) {
    const PageRow& row = GetParam();
    open();
    ASSERT_TRUE(page(row.key)->set_data(row.stored()).ok());
    press_ok();
    // A hidden dialog shows that OK accepted the data.
    ASSERT_FALSE(dialog->isVisible());
    const std::string raw = stored("Plugin." + row.key);
    if (!row.secret_field.empty()) {
        // At rest the secret is protected; the service gets it plain.
        const std::string at_rest = tcl::dict_get(raw, row.secret_field).value_or("");
        EXPECT_TRUE(platform::is_protected(at_rest)) << at_rest;
        // The plain secret must not appear anywhere in the stored text.
        EXPECT_EQ(raw.find(tcl::dict_get(row.stored(), row.secret_field).value()), std::string::npos);
    }
    // Read through the same registry and protection objects the fixture stores with, for port
    // kPort on "com5".
    auto read = service::read_port_configuration(registry, protection, {platform::RunAs::desktop, kPort, "com5"}, {});
    ASSERT_TRUE(read.ok()) << read.error();
    row.check_reader(*read);
}

// Each instance is named after its row's name, such as PageTable.TheServiceReadsWhatOkStored/Pin.
INSTANTIATE_TEST_SUITE_P(SettingsPages, PageTable, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<PageRow>& info) { return std::string(info.param.name); });

TEST_F(PagesFixture, TheDialogListsThePagesInKeyOrder) {
    // Keys compare as plain strings, so "x00smtp" < "x01bypop" < "x0ccgw", because '0' sorts
    // before 'c'.
    EXPECT_EQ(dialog->page_keys(), (std::vector<std::string>{"basic", "modeminit", "pin", "special", "w50soap", "x00smtp",
                                                             "x01bypop", "x0ccgw", "x0cdftp", "y0logfilt", "z0apps",
                                                             "z1locking"}));
}

} // namespace
} // namespace dovrel::pages::test
