/*
 * Gives a window Alt+key hotkeys taken from the marked letter in its labels' and buttons' text.
 * The handler filters events for the whole application but acts only on key events for widgets in
 * its own window, with Alt held and Control not. On ShortcutOverride it resolves the key, accepts
 * the event and sets a flag that swallows the KeyPress that follows, so the focused widget never
 * receives that key. handle picks the next matching widget after the one with focus, wrapping
 * around, and focuses it; it clicks a button only when that button is the single match.
 */
#include "widgets/alt_key_handler.h"

#include "widgets/ampersand.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>

namespace gu {

AltKeyHandler::AltKeyHandler(QWidget* window) : QObject(window), m_window(window) {
    setObjectName(QStringLiteral("altKeyHandler"));
    qApp->installEventFilter(this);
}

// Reuses a handler that is already a direct child of the window, found by object name, so binding
// twice does not install a second filter that would handle each key twice.
AltKeyHandler* AltKeyHandler::bind(QWidget* window) {
    if (auto* existing = window->findChild<AltKeyHandler*>(QStringLiteral("altKeyHandler"), Qt::FindDirectChildrenOnly))
        return existing;
    return new AltKeyHandler(window);
}

// Returns a null QChar for other widget types and for text with no marked letter. The letter is
// upper-cased so it compares with the upper-cased typed key.
QChar AltKeyHandler::hotkey_of(const QWidget* widget) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        text = label->text();
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        text = button->text();
    } else {
        return {};
    }
    // The widgets hold Qt's form: one single "&" before the letter, "&&" for a literal one.
    const UnderlinedLabel shown = under_amp(text);
    if (shown.underline < 0) return {};
    return shown.text[shown.underline].toUpper();
}

bool AltKeyHandler::handle(QChar typed) {
    if (typed.isNull()) return false;
    const QChar key = typed.toUpper();
    // Every shown widget inside the window, depth first in creation order.
    QList<QWidget*> widgets;
    for (QWidget* w : m_window->findChildren<QWidget*>()) {
        if (w->isWindow() || !w->isVisibleTo(m_window) || !w->isVisible()) continue;
        widgets << w;
    }
    QList<int> matches;
    for (int i = 0; i < widgets.size(); ++i) {
        if (hotkey_of(widgets[i]) == key) matches << i;
    }
    if (matches.isEmpty()) return false;
    // The index is -1 when the focused widget is not in the list, which selects the first match.
    // Example: with matches at 2 and 5, focus at 3 picks 5, and focus at 5 wraps around to 2.
    const int focus = int(widgets.indexOf(QApplication::focusWidget()));
    int found = matches.front();
    for (int i : matches) {
        if (i > focus) {
            found = i;
            break;
        }
    }
    QWidget* target = widgets[found];
    if (auto* label = qobject_cast<QLabel*>(target)) {
        if (QWidget* buddy = label->buddy()) {
            target = buddy;
        } else {
            // A label without a buddy passes focus to the next widget in the focus chain that is
            // visible, enabled and takes Tab focus. The search stops if it comes back to the
            // label, and true is still returned so the key is consumed.
            QWidget* next = label->nextInFocusChain();
            while (next && next != label && !(next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus)))
                next = next->nextInFocusChain();
            if (next && next != label) next->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
    }
    target->setFocus(Qt::ShortcutFocusReason);
    // Only a single match is clicked, so repeated presses can cycle through several matching
    // widgets instead.
    if (matches.size() == 1) {
        if (auto* button = qobject_cast<QAbstractButton*>(target); button && button->isEnabled()) button->click();
    }
    return true;
}

bool AltKeyHandler::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != m_window) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) != Qt::AltModifier) return false;
    if (type == QEvent::KeyPress && m_swallow_press) {
        m_swallow_press = false;
        return true;
    }
    // The hotkey is decided when Qt asks whether a shortcut may have the key, ahead of Qt's own mnemonics.
    QChar typed;
    if (key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z) {
        typed = QChar(u'A' + (key->key() - Qt::Key_A));
    } else if (key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9) {
        typed = QChar(u'0' + (key->key() - Qt::Key_0));
    } else if (!key->text().isEmpty()) {
        typed = key->text()[0];
    }
    if (!handle(typed)) return false;
    if (type == QEvent::ShortcutOverride) {
        key->accept();
        m_swallow_press = true;
    }
    return true;
}

} // namespace gu
