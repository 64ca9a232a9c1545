/*
 * Shows a rendered help page read-only and turns pieces tagged as links into clickable,
 * hover-highlighted ranges. A link's extent comes from the per-character tags property:
 * link_range_at widens from a position while neighbouring characters carry the same link tag.
 * set_hover then draws that range as an extra selection. A left press on a character with a url
 * emits link_activated, and m_press_on_link swallows the matching release. Right-button release,
 * keyboard menu requests and Shift+F10 each emit context_menu_wanted. restyle rewrites every text
 * fragment's format from its tags after a font change.
 */
#include "help/viewer/help_page_view.h"

#include "help/markup/text_tags.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>

#include <vector>

namespace dovrel::help {

namespace {

const QRegularExpression& link_tag_pattern() {
    // Static, so it is compiled once. It accepts only tags such as "link1_0": "link", one binary
    // digit, an underscore and another binary digit.
    static const QRegularExpression pattern(QStringLiteral("^link[01]_[01]$"));
    return pattern;
}

// The format of the character at position (not the one before it).
QTextCharFormat format_at(const QTextDocument* document, int position) {
    // characterCount includes the final paragraph separator, so the last valid position is
    // characterCount() - 2. For "ab" the count is 3 and only positions 0 and 1 qualify. Outside
    // that range an empty format comes back, with no tags and no url.
    if (position < 0 || position >= document->characterCount() - 1) return {};
    QTextCursor cursor(const_cast<QTextDocument*>(document));
    cursor.setPosition(position);
    // Selecting one character forward makes charFormat report that character's format rather than
    // the one to the left of the cursor.
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    return cursor.charFormat();
}

QString link_tag_of(const QTextCharFormat& format) {
    // The first matching tag wins. An empty result means the character belongs to no link.
    for (const QString& tag : format.property(kTagsProperty).toStringList()) {
        if (link_tag_pattern().match(tag).hasMatch()) return tag;
    }
    return {};
}

} // namespace

HelpPageView::HelpPageView(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    // Selectable by the mouse only: a read-only page shows no insertion cursor.
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFrameShape(QFrame::NoFrame);
    // Tracking delivers mouse moves with no button held, which hovering depends on.
    setMouseTracking(true);
    viewport()->setCursor(Qt::ArrowCursor);
    document()->setDocumentMargin(8);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

QString HelpPageView::url_at(int position) const {
    return format_at(document(), position).property(kUrlProperty).toString();
}

std::pair<int, int> HelpPageView::link_range_at(int position) const {
    const QString tag = link_tag_of(format_at(document(), position));
    // {0, 0} is the empty range used throughout for "no link".
    if (tag.isEmpty()) return {0, 0};
    int first = position;
    while (first > 0 && link_tag_of(format_at(document(), first - 1)) == tag) --first;
    int last = position + 1;
    while (link_tag_of(format_at(document(), last)) == tag) ++last;
    return {first, last};
}

int HelpPageView::position_at(const QPoint& viewport_point) const {
    // The layout works in document coordinates, so the scroll offsets are added to the viewport
    // point.
    const QPointF document_point(viewport_point.x() + horizontalScrollBar()->value(),
                                 viewport_point.y() + verticalScrollBar()->value());
    // ExactHit returns -1 off the text, which callers treat as no link.
    return document()->documentLayout()->hitTest(document_point, Qt::ExactHit);
}

void HelpPageView::set_hover(std::pair<int, int> range, const QString& url) {
    // While the pointer stays inside one link nothing is redrawn, and the stored url changes only
    // with the range.
    if (range == m_hover) return;
    m_hover = range;
    m_hover_url = url;
    QList<ExtraSelection> selections;
    if (range.second > range.first) {
        ExtraSelection hover;
        hover.cursor = QTextCursor(document());
        hover.cursor.setPosition(range.first);
        hover.cursor.setPosition(range.second, QTextCursor::KeepAnchor);
        hover.format.setForeground(hover_colour());
        hover.format.setFontUnderline(true);
        selections.append(hover);
        viewport()->setCursor(Qt::PointingHandCursor);
    } else {
        viewport()->setCursor(Qt::ArrowCursor);
    }
    // An empty list removes the previous highlight.
    setExtraSelections(selections);
}

void HelpPageView::clear_hover() { set_hover({0, 0}, QString()); }

void HelpPageView::mouseMoveEvent(QMouseEvent* event) {
    const int position = position_at(event->position().toPoint());
    // A range is looked up only when the point hit text; an empty range clears the hover and its
    // url.
    const auto range = position < 0 ? std::pair<int, int>{0, 0} : link_range_at(position);
    set_hover(range, range.second > range.first ? url_at(position) : QString());
    QTextEdit::mouseMoveEvent(event);
}

void HelpPageView::mousePressEvent(QMouseEvent* event) {
    // The link under the pointer now: a press may come without a move before it.
    const int position = event->button() == Qt::LeftButton ? position_at(event->position().toPoint()) : -1;
    const QString url = position < 0 ? QString() : url_at(position);
    // Remembered so that the release belonging to this press is not passed to QTextEdit. Returning
    // before the base class also means no selection starts on a link.
    m_press_on_link = !url.isEmpty();
    if (m_press_on_link) {
        Q_EMIT link_activated(url);
        return;
    }
    QTextEdit::mousePressEvent(event);
}

void HelpPageView::mouseReleaseEvent(QMouseEvent* event) {
    // Only left presses set m_press_on_link, so a right release always reaches this branch.
    if (event->button() == Qt::RightButton) {
        Q_EMIT context_menu_wanted(event->globalPosition().toPoint());
        return;
    }
    if (m_press_on_link) {
        m_press_on_link = false;
        return;
    }
    QTextEdit::mouseReleaseEvent(event);
}

void HelpPageView::leaveEvent(QEvent* event) {
    clear_hover();
    QTextEdit::leaveEvent(event);
}

void HelpPageView::contextMenuEvent(QContextMenuEvent* event) {
    // The mouse opens the menu on release of the right button; the keyboard at the page's centre.
    if (event->reason() != QContextMenuEvent::Mouse) {
        Q_EMIT context_menu_wanted(viewport()->mapToGlobal(viewport()->rect().center()));
    }
    event->accept();
}

void HelpPageView::keyPressEvent(QKeyEvent* event) {
    // Only Shift alone counts; Shift+F10 with other modifiers goes to QTextEdit.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        Q_EMIT context_menu_wanted(viewport()->mapToGlobal(viewport()->rect().center()));
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void HelpPageView::restyle(const HelpFonts& fonts) {
    document()->setDefaultFont(fonts.base);
    struct Piece {
        int position;
        int length;
        QTextCharFormat format;
    };
    std::vector<Piece> pieces;
    // Fragments are collected first and changed afterwards, so that setting formats cannot disturb
    // the walk over blocks and fragments.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Image fragments keep their format as it is.
            if (fragment.charFormat().isImageFormat()) continue;
            pieces.push_back(Piece{fragment.position(), fragment.length(), fragment.charFormat()});
        }
    }
    QTextCursor cursor(document());
    // The edit block groups every format change into a single undo step.
    cursor.beginEditBlock();
    for (Piece& piece : pieces) {
        // apply_tag_look rebuilds piece.format in place from the tags stored in that same format,
        // so the tags survive the restyle.
        apply_tag_look(piece.format, piece.format.property(kTagsProperty).toStringList(), fonts);
        cursor.setPosition(piece.position);
        cursor.setPosition(piece.position + piece.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(piece.format);
    }
    cursor.endEditBlock();
}

} // namespace dovrel::help
