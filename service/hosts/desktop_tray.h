#pragma once
// The desktop service's tray icon and its menu.

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QMenu;
class QSystemTrayIcon;

namespace dovrel::service {

// The tray menu: a bold header "Dovrel [COM1:]" (white on black), a separator, "Edit the Rules"
// (bold) and "Stop Dovrel service".
std::unique_ptr<QMenu> build_tray_menu(const std::string& port_upper, std::function<void()> edit_rules,
                                       std::function<void()> stop_service);

class DesktopTray : public QObject {
public:
    // menu_enabled is asked at every click: the configuration may disable the menu at any time.
    DesktopTray(const std::string& port_upper, std::function<bool()> menu_enabled, std::function<void()> edit_rules,
                std::function<void()> stop_service);
    ~DesktopTray() override;

    // False when the desktop has no notification area; the service runs on without an icon.
    bool visible() const;
    void set_tooltip(const std::string& text);
    void remove();
    QMenu* menu() const { return m_menu.get(); }

private:
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

} // namespace dovrel::service
