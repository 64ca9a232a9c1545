#pragma once
// The one status-bar text of the process: the tip of the highlighted menu entry or the hovered
// toolbar item, empty once the highlight or the pointer leaves. The editor's status label shows it.

#include <QObject>
#include <QString>

class QAction;

namespace gu {

class StatusText : public QObject {
    Q_OBJECT
public:
    static StatusText& instance();

    const QString& text() const { return m_text; }
    void set_text(const QString& text);

Q_SIGNALS:
    void changed(const QString& text);

private:
    QString m_text;
};

inline StatusText& status_text() { return StatusText::instance(); }

// The tip table: the tip of a menu entry or toolbar item travels with the entry itself.
void set_tip(QObject* entry, const QString& tip);
QString tip_of(const QObject* entry);  // empty when none is stored
bool has_tip(const QObject* entry);

} // namespace gu
