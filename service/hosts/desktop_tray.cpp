/*
 * Builds the desktop service's tray icon and its context menu. The constructor always builds the
 * menu, so menu() has one to return, but makes the icon only where a system tray is available;
 * visible, set_tooltip and remove each test the icon pointer first, so without a tray they do
 * nothing. A click on the icon reaches the menu only while menu_enabled answers true: a context
 * click pops the menu up at the cursor, and a double click runs edit_rules directly.
 */
#include "service/hosts/desktop_tray.h"

#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidgetAction>

namespace dovrel::service {

namespace {

// A small drawn icon: a phone-like shape, so the binary needs no icon file.
QIcon tray_icon_image() {
    // Drawn on a transparent 16x16 pixmap: a blue rounded body with a white square for its screen.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0, 90, 160));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(3, 1, 10, 14), 2, 2);
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(5, 3, 6, 6));
    return QIcon(pixmap);
}

} // namespace

std::unique_ptr<QMenu> build_tray_menu(const std::string& port_upper, std::function<void()> edit_rules,
                                       std::function<void()> stop_service) {
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName("trayMenu");
    QFont bold = menu->font();
    bold.setBold(true);

    // The header is a disabled widget action, so it shows the port label but can never be
    // triggered; the menu is its parent and the action takes the label.
    auto* header = new QWidgetAction(menu.get());
    auto* label = new QLabel(QString::fromStdString("Dovrel [" + port_upper + ":]"));
    label->setObjectName("trayHeaderLabel");
    label->setFont(bold);
    label->setStyleSheet("QLabel { background: black; color: white; padding: 3px 8px; }");
    header->setDefaultWidget(label);
    header->setEnabled(false);
    menu->addAction(header);
    menu->addSeparator();

    QAction* edit = menu->addAction("Edit the Rules");
    edit->setObjectName("editRulesAction");
    edit->setFont(bold);
    // The menu is the connection's context, so the handler is dropped together with the menu.
    QObject::connect(edit, &QAction::triggered, menu.get(), [edit_rules] { edit_rules(); });

    QAction* stop = menu->addAction("Stop Dovrel service");
    stop->setObjectName("stopServiceAction");
    QObject::connect(stop, &QAction::triggered, menu.get(), [stop_service] { stop_service(); });
    return menu;
}

DesktopTray::DesktopTray(const std::string& port_upper, std::function<bool()> menu_enabled,
                         std::function<void()> edit_rules, std::function<void()> stop_service)
    : m_menu(build_tray_menu(port_upper, edit_rules, stop_service)) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    m_icon = std::make_unique<QSystemTrayIcon>(tray_icon_image());
    m_icon->setToolTip("Dovrel service");
    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, this,
                     [this, menu_enabled, edit_rules](QSystemTrayIcon::ActivationReason reason) {
                         if (!menu_enabled()) return;
                         // Any other activation, such as a single or middle click, does nothing.
                         if (reason == QSystemTrayIcon::Context) m_menu->popup(QCursor::pos());
                         else if (reason == QSystemTrayIcon::DoubleClick) edit_rules();
                     });
    m_icon->show();
}

DesktopTray::~DesktopTray() = default;

bool DesktopTray::visible() const { return m_icon && m_icon->isVisible(); }

void DesktopTray::set_tooltip(const std::string& text) {
    if (m_icon) m_icon->setToolTip(QString::fromStdString(text));
}

void DesktopTray::remove() {
    if (m_icon) m_icon->hide();
}

} // namespace dovrel::service
