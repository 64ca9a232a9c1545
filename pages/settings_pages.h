#pragma once
// Puts the settings pages into the port settings dialog: Modem Init, PIN Code, General, SOAP Web
// Service, E-mail to SMS, Get SMS by e-mail, Send via Web, Receive via Web (FTP), Log Suppression,
// Plugins (only when a plugin folder offers a plugin) and Password Protection.

#include <QString>

#include <functional>

namespace dovrel::panel {
class PasswordCheck;
class PortSettingsDialog;
} // namespace dovrel::panel

namespace dovrel::pages {

struct PagesContext {
    panel::PasswordCheck& password_check;  // the password page sets the accepted password
    std::function<QString()> main_title;   // the editor window's title, for the pages' boxes
};

void add_settings_pages(panel::PortSettingsDialog& dialog, const PagesContext& context);

} // namespace dovrel::pages
