/*
 * Test base that builds a service panel from the real registry, service manager and autostart
 * objects, with queued prompt answers and a fake editor, and clears shared state around each test.
 * SetUp answers every box, gives the editor a saved rules file in a folder named after the test,
 * and deletes the port keys of both hives and the recent-list key. A test may set present_ports,
 * then calls make_panel, then reaches the panel's widgets by object name through child, status and
 * select. TearDown destroys the panel, then stops and removes the services and autostart entries
 * of ports 1 to 3.
 */
#pragma once
// A service panel with every part it works with: the registry stand-in, the direct service backend,
// the XDG autostart folder, the settings dialog and log viewer, fake boxes and a fake editor.

#include "panel/log_viewer.h"
#include "panel/password_check.h"
#include "panel/port_settings_dialog.h"
#include "panel/service_control.h"
#include "panel/service_panel.h"
#include "panel/tests/boxes.h"
#include "panel/tests/fake_editor.h"
#include "platform/direct_service_manager.h"
#include "testsupport/scratch_env.h"
#include "widgets/combo_box.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace dovrel::panel::fakes {

class PanelFixture : public testing::Test {
protected:
    void SetUp() override {
        answer_every_box();
        // The folder is named after the running test, so tests do not share files.
        dir = test::make_scratch_subdir(testing::UnitTest::GetInstance()->current_test_info()->name());
        editor.file = QString::fromStdString(dir + "/rules.dvr");
        // The editor's file must exist on disk before a test starts; an ASSERT here ends SetUp,
        // and the test does not run.
        ASSERT_TRUE(editor.save());
        // Both hives are cleared for ports 1 to 32. Results are ignored because a key that is
        // already absent may report failure.
        for (int port = 1; port <= 32; ++port) {
            (void)registry.delete_key(platform::Hive::current_user, platform::port_key(port));
            (void)registry.delete_key(platform::Hive::local_machine, platform::port_key(port));
        }
        (void)registry.delete_key(platform::Hive::current_user, std::string(platform::kProductKey) + "\\Recent");
    }
    void TearDown() override {
        // The panel goes first, so it no longer exists when the services it shows are stopped and
        // removed.
        panel.reset();
        // Only ports 1 to 3 are cleaned up, so tests that install services must use these ports.
        for (int port : {1, 2, 3}) {
            (void)services.stop(platform::service_name_for_port(port));
            (void)services.remove(platform::service_name_for_port(port));
            (void)autostart.remove(platform::service_name_for_port(port));
        }
    }
    ServicePanel& make_panel() {
        PanelParts parts{registry, control, password, settings, viewer, editor};
        // Without a present_ports function, PanelParts keeps its own default.
        if (present_ports) parts.present_ports = present_ports;
        panel = std::make_unique<ServicePanel>(parts);
        // URLs are collected in opened_urls instead of being opened, so tests can check them.
        panel->set_url_opener([this](const QString& url) { opened_urls << url; });
        panel->resize(700, 160);
        return *panel;
    }
    template <typename T>
    T* child(const char* name) const {
        return panel->findChild<T*>(QString::fromLatin1(name));
    }
    // The status is read from the label's tooltip, not from its text.
    QString status() const { return child<QLabel>("statusLabel")->toolTip(); }
    void select(int type, int port) {
        child<gu::ComboBox>("runAsComboBox")->set_value(QString::number(type));
        child<gu::ComboBox>("portComboBox")->set_value(QString::number(port));
    }

    std::string dir;
    platform::Registry registry;
    platform::DirectServiceManager services;
    platform::Autostart autostart;
    // Declared after registry, services and autostart, so member initialization order builds those
    // first.
    ServiceControl control{registry, services, autostart, test::dovrel_executable()};
    PromptAnswers dialogs;
    // The lambda reads dialogs when a prompt happens, so answers queued after construction are
    // used.
    PasswordCheck password{registry, [this](QWidget* parent, const QString& title) { return dialogs(parent, title); }};
    platform::DataProtection protection;
    PortSettingsDialog settings{registry, protection};
    LogViewer viewer;
    FakeEditor editor;
    std::unique_ptr<ServicePanel> panel;
    QStringList opened_urls;
    // The serial ports the panel finds present; unset: the machine's.
    std::function<std::vector<platform::SerialPortEntry>()> present_ports;
};

} // namespace dovrel::panel::fakes
