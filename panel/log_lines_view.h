#pragma once
// The read-only text area of the log viewer: lines kept as one UTF-8 buffer with an index, painted
// only where visible, so that a log of hundreds of thousands of lines shows at once. Each line has the
// look of its topic; whole lines are selected with the mouse or Shift and copied with Ctrl+C.

#include "panel/log_topic.h"

#include <QAbstractScrollArea>
#include <QByteArray>

#include <vector>

namespace dovrel::panel {

class LogLinesView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit LogLinesView(QWidget* parent = nullptr);

    void clear();
    // Complete lines, each ending with "\n"; they take the place of a partial last line. A
    // continuation line takes the look of the line before it.
    void append_lines(const QByteArray& lines);
    // The last line as far as its writer got (replacing the one shown before); empty for none.
    void set_partial_line(const QByteArray& text);

    int line_count() const { return static_cast<int>(m_looks.size()); }
    QString line_text(int index) const;
    LogLook line_look(int index) const { return m_looks.at(static_cast<std::size_t>(index)); }
    // Every line shown, each with its line break (a partial last line without one).
    QString all_text() const { return QString::fromUtf8(m_text.constData(), m_text.size() - (m_partial ? 1 : 0)); }
    QString selected_text() const;

    int first_visible_line() const;
    int visible_line_count() const;
    void scroll_to_end();

    static QColor foreground_of(LogLook look);
    static QColor background_of(LogLook look);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QByteArrayView line_bytes(int index) const;
    int line_at(int y) const;
    int line_height() const;
    void update_scroll_ranges();
    void drop_partial_line();

    QByteArray m_text;
    std::vector<qsizetype> m_starts;  // start of each line in m_text
    std::vector<LogLook> m_looks;
    qsizetype m_longest = 0;          // bytes of the longest line: the horizontal extent
    int m_anchor = -1;                // selection: lines from anchor to cursor
    int m_cursor = -1;
    bool m_partial = false;           // the last line has not ended yet (kept with a "\n" here)
};

} // namespace dovrel::panel
