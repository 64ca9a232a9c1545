// The named fonts from a base font and an increment: sizes in points and in pixels, the rounding of
// the divisions towards minus infinity.

#include "help/markup/help_fonts.h"

#include <gtest/gtest.h>

namespace dovrel::help {
namespace {

struct FontCase {
    const char* name;
    int base_size;  // Tk convention: pixels negative
    int increment;
    int base, BIG, big, small;
};

class FontTable : public testing::TestWithParam<FontCase> {};

TEST_P(FontTable, SizesFollowTheBase) {
    const FontCase& c = GetParam();
    QFont base(QStringLiteral("Sans"));
    set_tk_size(base, c.base_size);
    base.setBold(true);  // the base's weight is not taken over
    const HelpFonts fonts = make_fonts(base, c.increment);
    EXPECT_EQ(tk_size_of(fonts.base), c.base);
    EXPECT_EQ(tk_size_of(fonts.BIG), c.BIG);
    EXPECT_EQ(tk_size_of(fonts.big), c.big);
    EXPECT_EQ(tk_size_of(fonts.small), c.small);
    EXPECT_FALSE(fonts.base.bold());
    EXPECT_TRUE(fonts.BIG.bold());
    EXPECT_TRUE(fonts.big.bold());
    EXPECT_TRUE(fonts.bold.bold());
    EXPECT_TRUE(fonts.italic.italic());
    EXPECT_TRUE(fonts.underline.underline());
    EXPECT_EQ(tk_size_of(fonts.bold), c.base);
}

// Pixel sizes grow away from zero, and their divisions round to the larger magnitude.
INSTANTIATE_TEST_SUITE_P(Fonts, FontTable,
                         testing::Values(FontCase{"points_plus_one", 8, 1, 9, 18, 12, 6},
                                         FontCase{"points_minus_four", 9, -4, 5, 10, 6, 3},
                                         FontCase{"pixels_eleven", -11, 0, -11, -22, -15, -9},
                                         FontCase{"pixels_plus_one", -11, 1, -12, -24, -16, -9}),
                         [](const testing::TestParamInfo<FontCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace dovrel::help
