#pragma once
// The named fonts of the help pages, all made from one base font and a size increment: the base
// font's family at normal weight with its size moved by the increment away from zero, then
//   base: unchanged   BIG: size * 2, bold   big: size * 4 / 3, bold   small: size * 3 / 4
//   bold, italic, underline: the base size with that attribute.
// Sizes follow Tk's convention while computing: points are positive, pixels negative, and the
// divisions round towards minus infinity (a 11-pixel font gives a 9-pixel small font).

#include <QFont>

namespace dovrel::help {

struct HelpFonts {
    QFont base;
    QFont BIG;
    QFont big;
    QFont small;
    QFont bold;
    QFont italic;
    QFont underline;
};

// The font increment is kept within these bounds by the viewer.
inline constexpr int kMinFontIncrement = -4;
inline constexpr int kMaxFontIncrement = 10;

HelpFonts make_fonts(const QFont& base_font, int increment);

// A size in Tk's convention (points positive, pixels negative) and back.
int tk_size_of(const QFont& font);
void set_tk_size(QFont& font, int size);

} // namespace dovrel::help
