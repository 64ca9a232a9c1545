#pragma once
// A one-line label that shows as much of its text as fits, ending with "…" where it is cut, and the
// whole text in its tooltip; it fits the text again whenever its width changes. The text shows as
// written: as plain text, or as a link whose markup is escaped.

#include <QLabel>

namespace dovrel::panel {

class ElidedLine : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLine(QWidget* parent = nullptr);

    // Shows text, as a link (reported by linkActivated) when as_link is set.
    void set_line(const QString& text, bool as_link);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void show_what_fits();

    QString m_line;
    bool m_as_link = false;
};

} // namespace dovrel::panel
