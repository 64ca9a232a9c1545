/*
 * Intercepts Return and Enter in one text field. A bare key calls press_ok, and the key with Ctrl
 * or Shift inserts a line feed.
 */
#include "editor/actions/return_key_filter.h"

#include <QKeyEvent>
#include <QPlainTextEdit>

namespace dovrel::editor {

ReturnKeyFilter::ReturnKeyFilter(QPlainTextEdit* field, std::function<void()> press_ok)
    : QObject(field), m_field(field), m_press_ok(std::move(press_ok)) {
    field->installEventFilter(this);
}

bool ReturnKeyFilter::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    // Dropping the keypad flag makes the keypad Enter behave exactly like Return.
    Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier) {
        m_press_ok();
        return true;
    }
    if (mods == Qt::ControlModifier || mods == Qt::ShiftModifier) {
        // A plain line feed: Shift+Return would otherwise put a line separator into the text.
        m_field->insertPlainText(QStringLiteral("\n"));
        return true;
    }
    // Other combinations, such as Alt+Return, reach the field as usual.
    return false;
}

} // namespace dovrel::editor
