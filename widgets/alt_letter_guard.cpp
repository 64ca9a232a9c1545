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
    if (event->type() != QEvent::KeyPress) return false;
    // A key reaches the window first and then the widget it is for: only that widget tells whether
    // an open menu takes it.
    if (!watched->isWidgetType()) return false;
    // An open menu picks its entries by letter, with Alt held or not. The style closes a menu at a
    // bare Alt, which would leave the letter after it to the window: the menu stays open for it.
    if (qobject_cast<QMenu*>(watched))
        return static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt && QApplication::activePopupWidget() == watched;
    if (qobject_cast<QMenuBar*>(watched)) return false;
    return is_unclaimed_alt_letter(*static_cast<QKeyEvent*>(event));
}

} // namespace gu
