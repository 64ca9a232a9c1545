#include "widgets/status_label.h"

#include "widgets/status_text.h"

namespace gu {

StatusLabel::StatusLabel(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("statusLabel"));
    setText(status_text().text());
    connect(&status_text(), &StatusText::changed, this, &QLabel::setText);
}

} // namespace gu
