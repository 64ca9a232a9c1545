/*
 * Makes a QLabel look like a link by toggling underline, colour and a hand cursor. A bound
 * CommandAction's state can drive the look. A left release inside the label invokes the bound
 * action or, when unbound and active, emits clicked.
 */
#include "widgets/link_label.h"

#include "widgets/command_action.h"

#include <QMouseEvent>

namespace gu {

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { set_active(false); }

void LinkLabel::set_active(bool active) {
    m_active = active;
    QFont f = font();
    f.setUnderline(active);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, active ? QColor("darkblue") : QColor(Qt::black));
    setPalette(p);
    if (active) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
}

void LinkLabel::bind_action(CommandAction* action) {
    m_action = action;
    // A key made from the label's address gives each label its own entry. Passing this as owner
    // detaches it when the label is destroyed.
    const QString key = QStringLiteral("link-label-%1").arg(quintptr(this), 0, 16);
    action->attach(key, [this](const QString& state) { set_active(state == QLatin1String("normal")); }, this);
    set_active(action->is_normal());
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    if (m_action) {
        m_action->invoke();
    } else if (m_active) {
        Q_EMIT clicked();
    }
}

} // namespace gu
