/*
 * Provides the dialog with every settings page over the registry, plus helpers that open it for
 * port 5, find pages and widgets by object name, press OK, and read or write that port's registry
 * values. The plugin files are written before the dialog is built, so the Plugins page sees them.
 * SetUp deletes the port's key, so each test starts with nothing stored, and it sets every message
 * box to be answered.
 */
#pragma once
// The settings dialog with every settings page, over the registry stand-in of the test's scratch
// folder, with three plugin files (b.app, A.app, c.app) in the desktop plugin folder.

#include "pages/settings_pages.h"
#include "panel/password_check.h"
#include "panel/port_settings_dialog.h"
#include "panel/tests/boxes.h"
#include "platform/data_protection.h"
#include "platform/port_paths.h"
#include "platform/registry.h"
#include "runtime/tcl_values.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <map>

namespace dovrel::pages::test {

// The folder gets no group or other write permission, so its files are not refused as writable by
// others.
inline void make_plugin_files() {
    const QString folder = QString::fromStdString(platform::plugins_folder(platform::RunAs::desktop));
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    // The names are written out of order and one is upper-case; the tests expect buttons A, B and
    // C with fields a, b and c.
    for (const char* name : {"b.app", "A.app", "c.app"}) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        // A file that cannot be opened is skipped without a failure.
        if (file.open(QIODevice::WriteOnly)) file.write("proc incoming_sms {record} {}\n");
    }
}

// Turns a dictionary into a map, so that comparisons ignore entry order; a value that does not
// split records a test failure and gives an empty map.
inline std::map<std::string, std::string> as_map(const std::string& dict) {
    std::map<std::string, std::string> entries;
    auto split = tcl::split_dict(dict);
    EXPECT_TRUE(split.ok()) << dict;
    if (split) entries.insert(split->begin(), split->end());
    return entries;
}

class PagesFixture : public testing::Test {
protected:
    static constexpr int kPort = 5;

    void SetUp() override {
        panel::fakes::answer_every_box();
        (void)registry.delete_key(platform::Hive::current_user, platform::port_key(kPort));
    }
    // The lookup uses the page's object name, its key; the result is null when no widget has that
    // name or the widget is no SettingsPage.
    panel::SettingsPage* page(const std::string& key) const {
        return dialog->findChild<QWidget*>(QString::fromStdString(key))
                   ? dynamic_cast<panel::SettingsPage*>(dialog->findChild<QWidget*>(QString::fromStdString(key)))
                   : nullptr;
    }
    template <typename W>
    W* find(const std::string& page_key, const char* name) const {
        QWidget* widget = dialog->findChild<QWidget*>(QString::fromStdString(page_key));
        return widget ? widget->findChild<W*>(QString::fromLatin1(name)) : nullptr;
    }
    void open() { dialog->open_for(platform::RunAs::desktop, kPort); }
    void press_ok() { dialog->findChild<QAbstractButton*>(QStringLiteral("okButton"))->click(); }
    std::string stored(const std::string& name) const {
        return registry.read(platform::Hive::current_user, platform::port_key(kPort), name).value_or("<none>");
    }
    void store(const std::string& name, const std::string& value) {
        ASSERT_TRUE(registry.write(platform::Hive::current_user, platform::port_key(kPort), name, value).ok());
    }

    platform::Registry registry;
    platform::DataProtection protection;
    panel::PasswordCheck password_check{registry};
    // The members above are declared first, so they exist before this initializer uses them, and
    // the plugin files are made before the pages read the folders.
    std::unique_ptr<panel::PortSettingsDialog> dialog = [this] {
        make_plugin_files();
        auto made = std::make_unique<panel::PortSettingsDialog>(registry, protection);
        add_settings_pages(*made, {password_check, [] { return QStringLiteral("Dovrel - test.dvr"); }});
        return made;
    }();
};

} // namespace dovrel::pages::test
