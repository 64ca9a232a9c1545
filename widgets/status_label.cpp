#include "widgets/status_label.h"

#include "widgets/status_text.h"

namespace gu {

StatusLabel::StatusLabel(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("statusLabel"));
    // Tips name files and user texts: shown as written, never read as markup.
    setTextFormat(Qt::PlainText);
    setText(status_text().text());
    connect(&status_text(), &StatusText::changed, this, &QLabel::setText);
}

} // namespace gu
