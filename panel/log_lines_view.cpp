/*
 * Keeps every line in one byte buffer. m_starts holds the offset of each line and m_looks holds
 * one look per line, so line_count follows m_looks. append_lines indexes new bytes at each "\n". A
 * partial last line is stored with an added "\n" and flagged, and it is removed again before any
 * append or new partial line. Painting reads the vertical scroll value as a line index. A
 * selection is the range of line indices between anchor and cursor.
 */
#include "panel/log_lines_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace dovrel::panel {

LogLinesView::LogLinesView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFocusPolicy(Qt::StrongFocus);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setLineWidth(2);
}

QColor LogLinesView::foreground_of(LogLook look) {
    switch (look) {
    case LogLook::comm: return QColor(QStringLiteral("darkgreen"));
    case LogLook::io_sense: return QColor(QStringLiteral("darkblue"));
    // An invalid colour tells paintEvent to use the palette's text colour, or, in background_of,
    // to leave the row unfilled.
    default: return {};
    }
}

QColor LogLinesView::background_of(LogLook look) {
    return look == LogLook::status ? QColor(QStringLiteral("lightyellow")) : QColor();
}

void LogLinesView::clear() {
    m_text.clear();
    m_starts.clear();
    m_looks.clear();
    m_longest = 0;
    // -1 in both means no selection.
    m_anchor = m_cursor = -1;
    m_partial = false;
    update_scroll_ranges();
    viewport()->update();
}

void LogLinesView::drop_partial_line() {
    if (!m_partial) return;
    m_partial = false;
    // The partial line was stored with its own "\n", so cutting at its start removes both. The
    // clamps keep the selection within the remaining lines; when no line is left, last is -1 and
    // so the selection clears.
    m_text.truncate(m_starts.back());
    m_starts.pop_back();
    m_looks.pop_back();
    const int last = line_count() - 1;
    m_anchor = std::min(m_anchor, last);
    m_cursor = std::min(m_cursor, last);
}

void LogLinesView::set_partial_line(const QByteArray& text) {
    drop_partial_line();
    if (text.isEmpty()) return;
    // m_partial is set only after appending, because append_lines would otherwise drop the last
    // complete line as if it were the partial one.
    append_lines(text + '\n');
    m_partial = true;
}

void LogLinesView::append_lines(const QByteArray& lines) {
    if (lines.isEmpty()) return;
    drop_partial_line();
    qsizetype start = m_text.size();
    m_text += lines;
    // With the usual trailing "\n", start reaches the buffer's size and the loop stops. Text
    // without one still indexes its last line, because end falls back to the size. For example,
    // "a\nb\n" appended to an empty view gives starts 0 and 2.
    while (start < m_text.size()) {
        qsizetype end = m_text.indexOf('\n', start);
        if (end < 0) end = m_text.size();
        const QByteArrayView line(m_text.constData() + start, end - start);
        m_starts.push_back(start);
        // The very first line has no previous look to take, so it always uses its own topic.
        m_looks.push_back(continues_entry(line) && !m_looks.empty() ? m_looks.back() : log_look(line));
        m_longest = std::max(m_longest, line.size());
        start = end + 1;
    }
    update_scroll_ranges();
    viewport()->update();
}

QByteArrayView LogLinesView::line_bytes(int index) const {
    const auto i = static_cast<std::size_t>(index);
    const qsizetype start = m_starts[i];
    // A line ends one byte before the next line's start, and the last line ends one before the
    // buffer's end; either way its "\n" is left out. For example, "ab\ncd\n" gives "ab" at [0,2)
    // and "cd" at [3,5).
    const qsizetype end = i + 1 < m_starts.size() ? m_starts[i + 1] - 1 : m_text.size() - 1;
    return QByteArrayView(m_text.constData() + start, std::max<qsizetype>(0, end - start));
}

QString LogLinesView::line_text(int index) const { return QString::fromUtf8(line_bytes(index)); }

QString LogLinesView::selected_text() const {
    if (m_anchor < 0) return {};
    const int first = std::min(m_anchor, m_cursor);
    const int last = std::max(m_anchor, m_cursor);
    const qsizetype start = m_starts[static_cast<std::size_t>(first)];
    // The copied text keeps each line's "\n" and runs to the start of the line after the last one
    // selected.
    const qsizetype end = static_cast<std::size_t>(last) + 1 < m_starts.size() ? m_starts[static_cast<std::size_t>(last) + 1]
                                                                               : m_text.size();
    return QString::fromUtf8(m_text.constData() + start, end - start);
}

int LogLinesView::line_height() const { return fontMetrics().lineSpacing(); }

int LogLinesView::first_visible_line() const { return verticalScrollBar()->value(); }

// At least 1, so that the scroll range and page step stay meaningful in a viewport shorter than
// one line.
int LogLinesView::visible_line_count() const { return std::max(1, viewport()->height() / line_height()); }

void LogLinesView::update_scroll_ranges() {
    verticalScrollBar()->setPageStep(visible_line_count());
    // The vertical range counts lines, not pixels. For example, 100 lines with 20 visible scroll
    // from 0 to 80.
    verticalScrollBar()->setRange(0, std::max(0, line_count() - visible_line_count()));
    // The width is estimated as the 'M' advance times the longest line's byte count, capped at
    // 100000 so that the product stays within int. The 8 covers the 4-pixel margin on both sides.
    const int width = fontMetrics().horizontalAdvance(QLatin1Char('M')) * static_cast<int>(std::min<qsizetype>(m_longest, 100000));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setRange(0, std::max(0, width + 8 - viewport()->width()));
}

void LogLinesView::scroll_to_end() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

void LogLinesView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    update_scroll_ranges();
}

void LogLinesView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int height = line_height();
    const int x = 4 - horizontalScrollBar()->value();
    const int first = first_visible_line();
    // Drawing one more row than fits covers the line only partly shown at the bottom.
    const int last = std::min(line_count() - 1, first + visible_line_count());
    const int low = std::min(m_anchor, m_cursor);
    const int high = std::max(m_anchor, m_cursor);
    for (int i = first; i <= last; ++i) {
        const QRect row(0, (i - first) * height, viewport()->width(), height);
        const LogLook look = m_looks[static_cast<std::size_t>(i)];
        const bool selected = m_anchor >= 0 && i >= low && i <= high;
        // The selection's look goes over the topic's look.
        if (selected) painter.fillRect(row, palette().highlight());
        else if (background_of(look).isValid()) painter.fillRect(row, background_of(look));
        QColor pen = selected ? palette().highlightedText().color() : foreground_of(look);
        painter.setPen(pen.isValid() ? pen : palette().text().color());
        // Text is drawn on its baseline, one ascent below the row's top.
        painter.drawText(x, row.top() + fontMetrics().ascent(), line_text(i));
    }
}

int LogLinesView::line_at(int y) const {
    // A click below the last line selects the last line.
    return std::clamp(first_visible_line() + y / line_height(), 0, std::max(0, line_count() - 1));
}

void LogLinesView::mousePressEvent(QMouseEvent* event) {
    if (line_count() == 0) return;
    m_cursor = line_at(event->position().toPoint().y());
    // Shift extends the selection from its existing anchor. A plain click, or Shift with no anchor
    // yet, starts a new selection at that line.
    if (!(event->modifiers() & Qt::ShiftModifier) || m_anchor < 0) m_anchor = m_cursor;
    viewport()->update();
}

void LogLinesView::mouseMoveEvent(QMouseEvent* event) {
    if (m_anchor < 0 || !(event->buttons() & Qt::LeftButton)) return;
    m_cursor = line_at(event->position().toPoint().y());
    viewport()->update();
}

void LogLinesView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        // Copy with no selection does nothing, and the key is not passed on in either case.
        if (m_anchor >= 0) QApplication::clipboard()->setText(selected_text());
        return;
    }
    if (event->matches(QKeySequence::SelectAll) && line_count() > 0) {
        m_anchor = 0;
        m_cursor = line_count() - 1;
        viewport()->update();
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    // Since the scroll value counts lines, Up and Down move by one line. The scroll bar keeps
    // every value within its range.
    switch (event->key()) {
    case Qt::Key_Up: bar->setValue(bar->value() - 1); break;
    case Qt::Key_Down: bar->setValue(bar->value() + 1); break;
    case Qt::Key_PageUp: bar->setValue(bar->value() - bar->pageStep()); break;
    case Qt::Key_PageDown: bar->setValue(bar->value() + bar->pageStep()); break;
    case Qt::Key_Home: bar->setValue(0); break;
    case Qt::Key_End: bar->setValue(bar->maximum()); break;
    default: QAbstractScrollArea::keyPressEvent(event);
    }
}

} // namespace dovrel::panel
