/*
 * Draws the editor's 16-pixel icons with QPainter at run time. Action type codes and toolbar names
 * are looked up in two fixed badge tables, and each badge becomes a rounded coloured square with a
 * white glyph; the two move commands get drawn arrows instead. Each public lookup keeps its own
 * static cache keyed by name, so an icon is painted once on its first request and the same QIcon
 * is returned after that. An unknown name gives a null icon and is not cached. splash_picture
 * paints the About box picture anew on each call.
 */
#include "editor/editor_icons.h"

#include "rules/action_types.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace dovrel::editor {

namespace {

struct Badge {
    std::string_view name;
    QColor colour;
    const char* glyph;  // one or two characters, or an arrow drawn by shape
};

// A rounded square in the badge's colour with its glyph in white.
QIcon draw_badge(const QColor& colour, const QString& glyph) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(colour.darker(140));
    painter.setBrush(colour);
    // The half-pixel offset puts the 1-pixel border on pixel centres, so the 15-pixel square spans
    // the 16x16 pixmap without blurred edges.
    painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    painter.setPen(Qt::white);
    QFont font;
    // Two-character glyphs such as "St" or "S!" get an 8-pixel font to fit the width, and single
    // ones get 11.
    font.setPixelSize(glyph.size() > 1 ? 8 : 11);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, glyph);
    return QIcon(pixmap);
}

QIcon draw_arrow(const QColor& colour, bool up) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    if (up) {
        // Seven points: the tip at (8,1), the head's corners at x 15 and x 1 on row 8, and a stem
        // between x 5 and x 11 down to row 15; the down arrow mirrors the y values.
        path.moveTo(8, 1); path.lineTo(15, 8); path.lineTo(11, 8); path.lineTo(11, 15);
        path.lineTo(5, 15); path.lineTo(5, 8); path.lineTo(1, 8);
    } else {
        path.moveTo(8, 15); path.lineTo(15, 8); path.lineTo(11, 8); path.lineTo(11, 1);
        path.lineTo(5, 1); path.lineTo(5, 8); path.lineTo(1, 8);
    }
    path.closeSubpath();
    painter.setPen(colour.darker(150));
    painter.setBrush(colour);
    painter.drawPath(path);
    return QIcon(pixmap);
}

const Badge kTypeBadges[] = {
    {"store", QColor(0x4a, 0x7f, 0x3a), "St"}, {"rcpt", QColor(0x2e, 0x6d, 0xb4), "Sm"},
    {"sql", QColor(0x8a, 0x4b, 0x9c), "Q"},    {"exec", QColor(0x55, 0x55, 0x55), ">"},
    {"sendmail", QColor(0xc0, 0x7a, 0x12), "@"}, {"http", QColor(0x1b, 0x8a, 0x8a), "W"},
    {"sop", QColor(0xa8, 0x3c, 0x3c), "T"},    {"delay", QColor(0x6b, 0x6b, 0x2a), "Z"},
    {"mark", QColor(0x3a, 0x5a, 0x3a), "M"},   {"goto", QColor(0x3a, 0x3a, 0x8a), "G"},
    {"expr", QColor(0x8a, 0x5a, 0x2a), "="},
};

const Badge kToolBadges[] = {
    {"filenew16", QColor(0x70, 0x90, 0xb0), "N"}, {"fileopen16", QColor(0xc0, 0x9a, 0x30), "O"},
    {"filesave16", QColor(0x30, 0x60, 0xa0), "S"}, {"editcut16", QColor(0xa0, 0x40, 0x40), "X"},
    {"editcopy16", QColor(0x40, 0x70, 0xa0), "C"}, {"editpaste16", QColor(0x60, 0x80, 0x40), "V"},
    {"editclear16", QColor(0xb0, 0x30, 0x30), "D"}, {"actundo16", QColor(0x50, 0x50, 0x90), "<"},
    {"actredo16", QColor(0x50, 0x50, 0x90), ">"}, {"actrun16", QColor(0x30, 0x90, 0x30), "R"},
    {"apptools16", QColor(0x90, 0x60, 0x20), "F"}, {"testsend16", QColor(0x20, 0x70, 0x90), "S!"},
};

// make runs only on a miss, so each name is drawn at most once per cache and later calls return
// the stored icon.
QIcon cached(QHash<QString, QIcon>& cache, std::string_view name, const auto& make) {
    const QString key = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.insert(key, make());
    return *it;
}

} // namespace

QIcon action_type_icon(std::string_view code) {
    static QHash<QString, QIcon> cache;
    for (const auto& badge : kTypeBadges) {
        if (badge.name == code) {
            return cached(cache, code, [&] { return draw_badge(badge.colour, QString::fromLatin1(badge.glyph)); });
        }
    }
    return {};
}

QIcon tool_icon(std::string_view name) {
    static QHash<QString, QIcon> cache;
    // The move arrows are checked before the badge table, which has no entry for them.
    if (name == "editmoveup16" || name == "editmovedown16") {
        return cached(cache, name, [&] { return draw_arrow(QColor(0x30, 0x80, 0x50), name == "editmoveup16"); });
    }
    for (const auto& badge : kToolBadges) {
        if (badge.name == name) {
            return cached(cache, name, [&] { return draw_badge(badge.colour, QString::fromLatin1(badge.glyph)); });
        }
    }
    return {};
}

QPixmap splash_picture() {
    QPixmap pixmap(300, 90);
    pixmap.fill(QColor(0x1e, 0x3a, 0x5f));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::white);
    QFont font;
    font.setPixelSize(36);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, 300, 70), Qt::AlignCenter, QStringLiteral("Dovrel"));
    font.setPixelSize(11);
    font.setBold(false);
    painter.setFont(font);
    painter.drawText(QRect(0, 60, 300, 26), Qt::AlignCenter, QStringLiteral("SMS rules for your modem"));
    return pixmap;
}

} // namespace dovrel::editor
