/*
 * Catches an F1 press with no modifier on any widget, hands that widget to the help callback and
 * consumes the event; every other event goes on to the default filter.
 */
#include "editor/help_key_filter.h"

#include <QKeyEvent>
#include <QWidget>

namespace dovrel::editor {

HelpKeyFilter::HelpKeyFilter(std::function<void(QWidget*)> help, QObject* parent) : QObject(parent), m_help(std::move(help)) {}

bool HelpKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Exactly no modifier: Shift+F1 or Ctrl+F1 pass through untouched.
        if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
            m_help(static_cast<QWidget*>(watched));
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace dovrel::editor
