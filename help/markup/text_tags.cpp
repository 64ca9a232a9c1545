/*
 * Derives Qt text formats for the help page from tag names. apply_tag_look sets the font,
 * underline, strike-out and colour from the tags alone. format_for_tags also stores the tag list
 * in the format, so the look can be derived again from the text itself. The two block formats set
 * margins and tab stops in steps of kIndentStep.
 */
#include "help/markup/text_tags.h"

#include <QGuiApplication>
#include <QList>
#include <QScreen>
#include <QTextOption>

#include <array>
#include <utility>

namespace dovrel::help {

QColor link_colour() { return QColor(0, 100, 0); }  // Tk's darkgreen
QColor hover_colour() { return QColor(Qt::red); }
QColor note_colour() { return QColor(Qt::red); }

void apply_tag_look(QTextCharFormat& format, const QStringList& tags, const HelpFonts& fonts) {
    // Later entries win, like tags made later in the text widget.
    const std::array<std::pair<const char*, const QFont*>, 6> font_tags{{
        {"h0", &fonts.BIG},
        {"h1", &fonts.big},
        {"h2", &fonts.bold},
        {"italic", &fonts.italic},
        {"bold", &fonts.bold},
        {"small", &fonts.small},
    }};
    // Text with no font tag keeps the base font; tags h1 and bold end on the bold font, because
    // bold comes later in the list.
    const QFont* font = &fonts.base;
    for (const auto& [tag, tag_font] : font_tags) {
        if (tags.contains(QLatin1String(tag))) font = tag_font;
    }
    format.setFont(*font, QTextCharFormat::FontPropertiesAll);

    const bool underlined = tags.contains(QLatin1String("h0")) || tags.contains(QLatin1String("h1")) ||
                            tags.contains(QLatin1String("h2")) || tags.contains(QLatin1String("underline")) ||
                            tags.contains(QLatin1String("link")) || tags.contains(QLatin1String("hover"));
    format.setFontUnderline(underlined);
    format.setFontStrikeOut(tags.contains(QLatin1String("overstrike")));

    // The colours are checked in rising priority (note, then link, then hover), so a link that is
    // also tagged note stays dark green.
    QColor colour(Qt::black);
    if (tags.contains(QLatin1String("note"))) colour = note_colour();
    if (tags.contains(QLatin1String("link"))) colour = link_colour();
    if (tags.contains(QLatin1String("hover"))) colour = hover_colour();
    format.setForeground(colour);
}

QTextCharFormat format_for_tags(const QStringList& tags, const HelpFonts& fonts) {
    QTextCharFormat format;
    apply_tag_look(format, tags, fonts);
    format.setProperty(kTagsProperty, tags);
    return format;
}

QTextBlockFormat paragraph_block_format(int n, int first) {
    QTextBlockFormat format;
    const int wrapped = kIndentStep * n;
    const int first_line = first < 0 ? 0 : kIndentStep * first;
    format.setLeftMargin(wrapped);
    // For example, n 2 and first 1 give a left margin of 40 and a text indent of -20, so the first
    // line starts at 20.
    format.setTextIndent(first_line - wrapped);
    // Tab positions count from the block's left margin; the first tab must reach the stop after
    // the first line's own margin.
    QList<QTextOption::Tab> stops;
    // In the same example the stops run from the second one, at 0 from the margin, to the ninth,
    // at 140.
    for (int stop = (first < 0 ? 0 : first) + 1; stop <= kTabStopCount; ++stop) {
        stops.append(QTextOption::Tab(kIndentStep * stop - wrapped, QTextOption::LeftTab));
    }
    format.setTabPositions(stops);
    return format;
}

QTextBlockFormat heading_block_format() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Uses 96 dots per inch when there is no primary screen.
    const double logical_dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    QTextBlockFormat format;
    format.setRightMargin(kHeadingRightMargin);
    // Converts points to pixels: 4 points at 96 dpi are about 5.3 pixels.
    format.setBottomMargin(kHeadingSpaceBelowPoints * logical_dpi / 72.0);
    QList<QTextOption::Tab> stops;
    for (int stop = 1; stop <= kTabStopCount; ++stop) stops.append(QTextOption::Tab(kIndentStep * stop, QTextOption::LeftTab));
    format.setTabPositions(stops);
    return format;
}

} // namespace dovrel::help
