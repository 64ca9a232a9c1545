#include "panel/elided_line.h"

#include "panel/service_panel_layout.h"

namespace dovrel::panel {

ElidedLine::ElidedLine(QWidget* parent) : QLabel(parent) {}

void ElidedLine::set_line(const QString& text, bool as_link) {
    m_line = text;
    m_as_link = as_link;
    setToolTip(text);
    show_what_fits();
}

void ElidedLine::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    show_what_fits();
}

void ElidedLine::show_what_fits() {
    const QString fitting = fontMetrics().elidedText(m_line, Qt::ElideRight, contentsRect().width());
    // Never left to QLabel's guess, which takes escaped text without a tag for plain text.
    setTextFormat(m_as_link ? Qt::RichText : Qt::PlainText);
    setText(m_as_link ? link(fitting) : fitting);
}

} // namespace dovrel::panel
