/*
 * Wraps tooltip text greedily in the tooltip font. path_pieces splits the text after each "/".
 * wrapped_tip adds whole pieces to the current line while they fit the width. A piece that does
 * not fit ends the line and is then laid in grapheme by grapheme. tip_width_for picks the width
 * from the widget's screen.
 */
#include "widgets/wrapped_tip.h"

#include <QFontMetrics>
#include <QScreen>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace gu {

namespace {

// Pieces that each end after a "/" (the last one maybe without).
QStringList path_pieces(const QString& text) {
    QStringList pieces;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype slash = text.indexOf(u'/', start);
        // With no further "/", the rest of the text becomes the last piece. For example, "a/b/c"
        // gives "a/", "b/" and "c".
        const qsizetype end = slash < 0 ? text.size() : slash + 1;
        pieces.push_back(text.mid(start, end - start));
        start = end;
    }
    return pieces;
}

} // namespace

QString wrapped_tip(const QString& text, int max_width) {
    const QFontMetrics font(QToolTip::font());
    QStringList lines;
    QString line;
    for (const QString& piece : path_pieces(text)) {
        if (font.horizontalAdvance(line + piece) <= max_width) {
            line += piece;
            continue;
        }
        if (!line.isEmpty()) lines.push_back(std::exchange(line, QString()));
        // A piece wider than a line on its own breaks between characters (never inside one).
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, piece);
        qsizetype from = 0;
        // toNextBoundary returns -1 after the last boundary, which ends the loop.
        for (qsizetype to = characters.toNextBoundary(); to >= 0; from = to, to = characters.toNextBoundary()) {
            const QString character = piece.mid(from, to - from);
            // A single character wider than max_width still lands on a line of its own, because
            // the line is empty when it is added.
            if (!line.isEmpty() && font.horizontalAdvance(line + character) > max_width) {
                lines.push_back(std::exchange(line, QString()));
            }
            line += character;
        }
    }
    // Empty text yields one empty line, so the result is "" rather than nothing.
    if (!line.isEmpty() || lines.isEmpty()) lines.push_back(line);
    return lines.join(u'\n');
}

int tip_width_for(const QWidget* widget) {
    const QScreen* screen = widget ? widget->screen() : nullptr;
    const int usable = screen ? screen->availableGeometry().width() : 800;
    // With no screen, the width is 800/2 = 400; a screen only 150 wide gives 100, not 75.
    return std::max(usable / 2, 100);
}

} // namespace gu
