/*
 * Checks make_edit_request, which turns a dialog request into what the action dialog is shown. The
 * parameterised test feeds one fixed set of rows through it. offer_up_to and offer_inclusive
 * decide whose variables are offered, while marks, the parsed record and the connection are passed
 * on unchanged.
 */
#include "editor/actions/action_editor.h"
#include "editor/actions/offered_names.h"
#include "editor/desktop_wiring.h"

#include <gtest/gtest.h>

namespace dovrel::editor::test {
namespace {

// Built-in names come first and the extra names follow in their given order, which is the order
// the expected lists must match.
std::vector<std::string> with_builtins(std::vector<std::string> extra) {
    std::vector<std::string> names = builtin_variables();
    names.insert(names.end(), extra.begin(), extra.end());
    return names;
}

struct OfferCase {
    const char* name;
    std::optional<size_t> up_to;
    bool inclusive;
    std::vector<std::string> variables;
};

class EditRequestTest : public ::testing::TestWithParam<OfferCase> {};

// Row 0 touches a and b, row 1 is empty, row 2 defines mark L1 and row 3 touches c. So up_to 2
// exclusive offers rows 0–1 (a, b), up_to 3 inclusive offers rows 0–3 (a, b, c), and up_to 0
// exclusive offers none. L1 appears in every case, even when the mark row itself is not offered.
TEST_P(EditRequestTest, OffersTheVariablesOfTheRowsBeforeAndEveryMark) {
    ActionDialogRequest request;
    request.rows = {
        {"sql", "q", "", "edit:matchval {} edit:touchvars {a b}"},
        {},  // an empty line of the file
        {"mark", "Label: L1", "", "edit:matchval {} edit:mark L1"},
        {"expr", "c := 1", "", "edit:matchval {} edit:touchvars c edit:varname c"},
    };
    request.record = request.rows[2];
    request.offer_up_to = GetParam().up_to;
    request.offer_inclusive = GetParam().inclusive;
    request.connection = "DSN=x";
    const ActionEditRequest edit = make_edit_request(request);
    EXPECT_EQ(edit.variables, with_builtins(GetParam().variables));
    EXPECT_EQ(edit.marks, std::vector<std::string>{"L1"});
    EXPECT_EQ(edit.record.type, "mark");
    EXPECT_EQ(edit.record.param("edit:mark"), "L1");
    EXPECT_EQ(edit.connection, "DSN=x");
}

INSTANTIATE_TEST_SUITE_P(Rows, EditRequestTest, ::testing::Values(
    OfferCase{"EditOfTheMarkRow", 2, false, {"a", "b"}},
    OfferCase{"InsertAfterTheLastRow", 3, true, {"a", "b", "c"}},
    OfferCase{"InsertWithoutActiveRow", std::nullopt, true, {"a", "b", "c"}},
    OfferCase{"EditOfTheFirstRow", 0, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A request with no rows and only a type code yields a record of that type with no parameters.
TEST(EditRequest, NewActionCarriesOnlyItsType) {
    ActionDialogRequest request;
    request.type_code = "delay";
    const ActionEditRequest edit = make_edit_request(request);
    EXPECT_EQ(edit.record.type, "delay");
    EXPECT_TRUE(edit.record.params.empty());
}

} // namespace
} // namespace dovrel::editor::test
