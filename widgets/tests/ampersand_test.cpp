// The "&" rule of labels and its Qt form.

#include "widgets/ampersand.h"

#include <gtest/gtest.h>

namespace {

struct AmpCase {
    const char* name;
    const char* label;
    const char* shown;
    int underline;
    const char* qt_form;
};

class AmpersandRule : public testing::TestWithParam<AmpCase> {};

TEST_P(AmpersandRule, ShownTextAndUnderline) {
    const AmpCase& c = GetParam();
    const gu::UnderlinedLabel out = gu::under_amp(QString::fromUtf8(c.label));
    EXPECT_EQ(out.text.toStdString(), c.shown);
    EXPECT_EQ(out.underline, c.underline);
    EXPECT_EQ(gu::qt_mnemonic_text(QString::fromUtf8(c.label)).toStdString(), c.qt_form);
}

INSTANTIATE_TEST_SUITE_P(
    Labels, AmpersandRule,
    testing::Values(
        AmpCase{"MarkerInside", "S&end message...", "Send message...", 1, "S&end message..."},
        AmpCase{"SaveAs", "Save &As...", "Save As...", 5, "Save &As..."},
        AmpCase{"NoMarker", "Plain", "Plain", -1, "Plain"},
        // Qt would take the last marker; here a doubled one is a literal and the first single one marks.
        AmpCase{"DoubledThenMarker", "A&&B&C", "A&BC", 3, "A&&B&C"},
        // A stray second marker is dropped, not shown and not a second hotkey.
        AmpCase{"SecondMarkerDropped", "&1 a&b.dvr", "1 ab.dvr", 0, "&1 ab.dvr"},
        // Without a marker the label is shown exactly as written, doubled "&" included.
        AmpCase{"OnlyDoubledShownAsWritten", "Fish && Chips", "Fish && Chips", -1, "Fish &&&& Chips"},
        AmpCase{"TrailingMarker", "End&", "End", -1, "End"}),
    [](const auto& info) { return std::string(info.param.name); });

// Guards the recent-files mend: an "&" inside a file name is shown, and the digit stays the hotkey.
TEST(RecentFileLabel, AmpersandInFileNameIsShown) {
    const auto out = gu::under_amp(gu::recent_file_label(1, QStringLiteral("/home/u/Tom&Jerry.dvr")));
    EXPECT_EQ(out.text, QStringLiteral("1 /home/u/Tom&Jerry.dvr"));
    EXPECT_EQ(out.underline, 0);
}

} // namespace
