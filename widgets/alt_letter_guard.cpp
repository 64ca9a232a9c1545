#include "widgets/alt_letter_guard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

namespace gu {

void AltLetterGuard::install() {
    if (qApp->findChild<AltLetterGuard*>(QString(), Qt::FindDirectChildrenOnly)) return;
    qApp->installEventFilter(new AltLetterGuard(qApp));
}

bool AltLetterGuard::is_unclaimed_alt_letter(const QKeyEvent& key) {
    // AltGr comes without the Alt modifier (it types "@" or "{" on many layouts), Ctrl+Alt is a
    // shortcut: both stay.
    const auto held = key.modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier);
    if (held != Qt::AltModifier) return false;
    const QString text = key.text();
    return !text.isEmpty() && text.front().isPrint();
}

bool AltLetterGuard::eventFilter(QObject* watched, QEvent* event) {
    // Shortcuts and hotkeys act on ShortcutOverride, before the key is pressed into a widget; what
    // reaches KeyPress is what nobody claimed.
    const bool pressed = event->type() == QEvent::KeyPress;
    if (!pressed && event->type() != QEvent::KeyRelease) return false;
    // A key reaches the window first and then the widget it is for: only that widget tells whether
    // an open menu takes it.
    if (!watched->isWidgetType()) return false;
    const auto& key = *static_cast<QKeyEvent*>(event);
    if (auto* menu = qobject_cast<QMenu*>(watched)) return holds_back_from_menu(menu, key);
    if (pressed) m_bare_alt_in = nullptr;
    if (!pressed || qobject_cast<QMenuBar*>(watched)) return false;
    return is_unclaimed_alt_letter(key);
}

bool AltLetterGuard::holds_back_from_menu(QMenu* menu, const QKeyEvent& key) {
    if (m_handing_over) return false;
    // An open menu picks its entries by letter, with Alt held or not. The style closes a menu as Alt
    // goes down, which would leave the letter after it to the window: the menu gets that Alt press
    // only once Alt comes up again with no key between, a bare Alt, which closes menus everywhere.
    const bool alt_in_open_menu = key.key() == Qt::Key_Alt && QApplication::activePopupWidget() == menu;
    if (key.type() == QEvent::KeyPress) {
        m_bare_alt_in = alt_in_open_menu ? menu : nullptr;
        return alt_in_open_menu;
    }
    if (!alt_in_open_menu || key.isAutoRepeat() || m_bare_alt_in != menu) return false;
    m_bare_alt_in = nullptr;
    QKeyEvent alt_press(QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier);
    m_handing_over = true;
    QCoreApplication::sendEvent(menu, &alt_press);
    m_handing_over = false;
    return false;
}

} // namespace gu
