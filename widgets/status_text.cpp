/*
 * Keeps the single process-wide status text and emits changed only when it really differs. The tip
 * helpers store each entry's tip on the entry itself, as a dynamic property, after passing it
 * through shown_text.
 */
#include "widgets/status_text.h"

#include "widgets/ampersand.h"

#include <QVariant>

namespace gu {

namespace {
constexpr const char* tip_property = "gu_tip";
}

StatusText& StatusText::instance() {
    static StatusText* text = new StatusText;  // lives until the process ends
    return *text;
}

void StatusText::set_text(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    Q_EMIT changed(m_text);
}

void set_tip(QObject* entry, const QString& tip) { entry->setProperty(tip_property, shown_text(tip)); }

QString tip_of(const QObject* entry) { return entry ? entry->property(tip_property).toString() : QString(); }

bool has_tip(const QObject* entry) { return entry && entry->property(tip_property).isValid(); }

} // namespace gu
