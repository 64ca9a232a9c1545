// A check box bound to a stored text under each rule of change: what it gives back after the
// user's or the program's steps.

#include "widgets/value_binding.h"

#include <QCheckBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <functional>

namespace {

using Change = gu::ValueBinding::Change;

bool one_or_yes(const std::string& text) { return text == "1" || text == "yes"; }

struct BindingCase {
    const char* name;
    Change change;
    std::string stored;
    std::function<void(QCheckBox&)> act;
    std::string expected;
};

class ValueBindingCheck : public testing::TestWithParam<BindingCase> {};

TEST_P(ValueBindingCheck, GivesBackTheStoredTextUntilChanged) {
    QCheckBox check;
    const gu::ValueBinding binding(gu::check_box_widget(&check, one_or_yes), GetParam().change);
    binding.touch_on_click(&check);
    binding.show(GetParam().stored);
    GetParam().act(check);
    EXPECT_EQ(binding.value(), GetParam().expected);
}

void untouched(QCheckBox&) {}
void click_twice(QCheckBox& check) {
    check.click();
    check.click();
}
void untick_by_program(QCheckBox& check) { check.setChecked(false); }
void toggle_back_by_program(QCheckBox& check) {
    check.setChecked(!check.isChecked());
    check.setChecked(!check.isChecked());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ValueBindingCheck,
    testing::Values(
        // The editor's action fields: a field shown again as it was is unchanged.
        BindingCase{"ShownDiffersUntouched", Change::shown_differs, "yes", untouched, "yes"},
        BindingCase{"ShownDiffersToggledBack", Change::shown_differs, "", toggle_back_by_program, ""},
        BindingCase{"ShownDiffersUnticked", Change::shown_differs, "yes", untick_by_program, "0"},
        // The settings pages' check buttons: a click, even back, makes the field's own text.
        BindingCase{"UserTouchedUntouched", Change::user_touched, "maybe", untouched, "maybe"},
        BindingCase{"UserTouchedClickedTwice", Change::user_touched, "yes", click_twice, "1"},
        BindingCase{"UserTouchedSetByTheProgram", Change::user_touched, "yes", untick_by_program, "yes"},
        // The settings pages' entries and lists: the field's text, whatever it was given.
        BindingCase{"AlwaysGivesTheField", Change::always, "yes", untouched, "1"}),
    [](const testing::TestParamInfo<BindingCase>& row) { return std::string(row.param.name); });

// Guards that a new stored text forgets an earlier click, and that a copy (kept in a page's list of
// fields) reads the same state as the one the click reached.
TEST(ValueBinding, ShowingAgainForgetsTheClickForEveryCopy) {
    QCheckBox check;
    const gu::ValueBinding binding(gu::check_box_widget(&check, one_or_yes), Change::user_touched);
    binding.touch_on_click(&check);
    const gu::ValueBinding copy = binding;
    binding.show("yes");
    check.click();
    EXPECT_EQ(copy.value(), "0");
    copy.show("maybe");
    EXPECT_EQ(binding.value(), "maybe");
}

TEST(ValueBinding, ChangedTextIsStoredInItsStoredForm) {
    QLineEdit entry;
    gu::ValueBinding::Widget widget = gu::line_edit_widget(&entry);
    widget.to_stored = [](const std::string& text) { return "{" + text + "}"; };
    const gu::ValueBinding binding(widget, Change::shown_differs);
    binding.show("a b");
    EXPECT_EQ(binding.value(), "a b");
    entry.setText(QStringLiteral("c d"));
    EXPECT_EQ(binding.value(), "{c d}");
}

} // namespace
