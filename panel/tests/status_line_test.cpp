// The status line's texts and what they enable, from the port's record and the edited file.

#include "panel/status_line.h"

#include <gtest/gtest.h>

namespace status_line_test {

using namespace dovrel::panel;

namespace {

// One table row: the facts fed to status_line, the expected text, and whether install, start and
// the other-file link are expected.
struct StatusCase {
    const char* name;
    StatusFacts facts;
    const char* text;
    bool install;
    bool start_possible;
    bool link;
};

// A port whose record names /home/u/rules.dvr at mtime 1700000000, with its active copy present;
// only the edited file, its mtime and the unsaved flag vary.
StatusFacts installed(bool running, const char* edited, qint64 mtime, bool unsaved) {
    StatusFacts facts;
    facts.running = running;
    facts.last_file_name = QStringLiteral("/home/u/rules.dvr");
    facts.last_file_mtime = QStringLiteral("1700000000");
    facts.active_rule_file_exists = true;
    facts.edited_file = QString::fromUtf8(edited);
    facts.edited_mtime = mtime;
    facts.unsaved = unsaved;
    return facts;
}

// The record still names a file, but without the active copy the line reads as never used.
StatusFacts without_copy() {
    StatusFacts facts = installed(false, "/home/u/rules.dvr", 1700000000, false);
    facts.active_rule_file_exists = false;
    return facts;
}

// Each row runs as its own test named after its name field, which must be unique and a valid
// identifier.
class StatusLines : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusLines, TextAndStates) {
    const StatusCase& c = GetParam();
    const StatusLine line = status_line(c.facts);
    EXPECT_EQ(line.text.toStdString(), c.text);
    EXPECT_EQ(line.install_enabled, c.install);
    EXPECT_EQ(line.start_possible, c.start_possible);
    // Only whether other_file is empty is checked, not its value.
    EXPECT_EQ(!line.other_file.isEmpty(), c.link);
}

// Another or empty edited path shows another file with a link; the same path with a different
// mtime shows old version; the same mtime with unsaved edits shows saved version; only an
// identical saved file disables install.
INSTANTIATE_TEST_SUITE_P(
    , StatusLines,
    testing::Values(
        StatusCase{"NeverInstalled", StatusFacts{}, "Stopped; never used.", true, false, false},
        StatusCase{"ActiveCopyMissing", without_copy(), "Stopped; never used.", true, false, false},
        StatusCase{"AnotherFile", installed(true, "/home/u/other.dvr", 1, false),
                   "Running;  uses another file [rules.dvr].", true, true, true},
        StatusCase{"Untitled", installed(false, "", 1, true), "Stopped;  uses another file [rules.dvr].", true, true, true},
        StatusCase{"OldVersion", installed(false, "/home/u/rules.dvr", 1700000099, false),
                   "Stopped;  uses old version of this file.", true, true, false},
        StatusCase{"SavedVersion", installed(true, "/home/u/rules.dvr", 1700000000, true),
                   "Running;  uses saved version of this file.", true, true, false},
        StatusCase{"ThisFile", installed(true, "/home/u/rules.dvr", 1700000000, false), "Running;  uses this file.", false,
                   true, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace status_line_test
