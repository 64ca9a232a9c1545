/*
 * Derives each help font from a copy of the base font. Sizes are moved in Tk's signed convention
 * and written back through set_tk_size, which keeps every size at least 1.
 */
#include "help/markup/help_fonts.h"

#include <cmath>

namespace dovrel::help {

namespace {

// Dividing as double and then flooring rounds negatives down: -33 / 4 gives -9, not -8.
int floor_div(int a, int b) { return static_cast<int>(std::floor(static_cast<double>(a) / b)); }

QFont sized(const QFont& from, int size, bool bold) {
    QFont font = from;
    set_tk_size(font, size);
    font.setBold(bold);
    return font;
}

} // namespace

int tk_size_of(const QFont& font) {
    // A pixel size is reported as a negative number; otherwise the point size is rounded.
    if (font.pixelSize() > 0) return -font.pixelSize();
    return static_cast<int>(std::lround(font.pointSizeF()));
}

void set_tk_size(QFont& font, int size) {
    // A font cannot shrink to nothing; the smallest size stays readable as a size at all.
    if (size < 0) font.setPixelSize(std::max(1, -size));
    else font.setPointSize(std::max(1, size));
}

HelpFonts make_fonts(const QFont& base_font, int increment) {
    QFont normal = base_font;
    normal.setWeight(QFont::Normal);
    normal.setItalic(false);
    normal.setUnderline(false);
    const int original = tk_size_of(base_font);
    // Example: 10 points with increment 2 gives 12, so BIG is 24, big 16 and small 9 points.
    const int size = original < 0 ? original - increment : original + increment;

    HelpFonts fonts;
    fonts.base = sized(normal, size, false);
    fonts.BIG = sized(normal, size * 2, true);
    fonts.big = sized(normal, floor_div(size * 4, 3), true);
    fonts.small = sized(normal, floor_div(size * 3, 4), false);
    fonts.bold = sized(normal, size, true);
    fonts.italic = sized(normal, size, false);
    fonts.italic.setItalic(true);
    fonts.underline = sized(normal, size, false);
    fonts.underline.setUnderline(true);
    return fonts;
}

} // namespace dovrel::help
