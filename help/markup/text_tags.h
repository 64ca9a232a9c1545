#pragma once
// The looks of the help page: every piece of rendered text carries the names of its tags (the
// kTagsProperty of its character format) and, on a link, its target (kUrlProperty). The look is
// derived from the tags by one function, so a change of the fonts re-derives every piece.
//
// Tags: h0 h1 h2 (headings), italic bold small overstrike underline note (inline styles), link and
// one of link0_0 link0_1 link1_0 link1_1 (a single link; two touching links never share one), hover
// (the link under the pointer), all (heading lines). When several tags set a font, the later one of
// h0 h1 h2 italic bold small wins, as in the order the tags were made.

#include "help/markup/help_fonts.h"

#include <QColor>
#include <QStringList>
#include <QTextBlockFormat>
#include <QTextCharFormat>

namespace dovrel::help {

inline constexpr int kTagsProperty = QTextFormat::UserProperty + 1;  // QStringList
inline constexpr int kUrlProperty = QTextFormat::UserProperty + 2;   // QString: the link's target

inline constexpr int kIndentStep = 20;    // pixels per indentation level and between tab stops
inline constexpr int kTabStopCount = 9;   // 20 .. 180
inline constexpr int kHeadingRightMargin = 10;
inline constexpr double kHeadingSpaceBelowPoints = 4;

QColor link_colour();   // "darkgreen"
QColor hover_colour();  // "red"
QColor note_colour();   // red

// The character format of text carrying these tags.
QTextCharFormat format_for_tags(const QStringList& tags, const HelpFonts& fonts);
// Only the font and colour part of it (for images: tags and target are kept by the caller).
void apply_tag_look(QTextCharFormat& format, const QStringList& tags, const HelpFonts& fonts);

// A paragraph line indented by n (wrapped lines at 20 * n) whose first line starts at 20 * first
// (first < 0: no first-line margin); tab stops from the (first + 1)-th stop on.
QTextBlockFormat paragraph_block_format(int n, int first);
// A heading line (tag all).
QTextBlockFormat heading_block_format();

} // namespace dovrel::help
