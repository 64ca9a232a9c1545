// The pages of the types that work on variables and the run's course: Tweak variable, Sleep, Mark,
// Go To Mark, Assign.

#include "editor/actions/action_page.h"
#include "editor/actions/insertion_menu.h"
#include "editor/actions/page_widgets.h"
#include "editor/actions/pages.h"
#include "widgets/combo_box.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace dovrel::editor {

namespace {

// One label and field a row, the field taking the spare width.
QGridLayout* rows_layout(ActionPage& page, const std::vector<std::pair<QString, QWidget*>>& rows) {
    // The grid is set on the page itself, so each page built here holds one grid whose rows count
    // from 0 in the order given.
    auto* grid = new QGridLayout(&page);
    int row = 0;
    for (const auto& [label, field] : rows) {
        grid->addWidget(field_label(label, field), row, 0);
        grid->addWidget(field, row, 1);
        ++row;
    }
    // Column 1 takes the spare width, and the empty row after the last one takes the spare height
    // so the rows stay packed at the top; with four rows, row 4 is the stretching one.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row, 1);
    return grid;
}

} // namespace

void build_sop_page(ActionPage& page) {
    // The variable list is bound to the record's varname and also handed to the page as a variable
    // list, the same pair of calls as in build_expr_page.
    auto* variable = page.bind("varname", list_field("varnameList", {}, true, 12));
    page.add_variable_list(variable);
    auto* type = page.bind("twtype", list_field("twtypeList",
                                                 {"Replace prefix", "Replace substring", "Replace regexp", "Upcase",
                                                  "Downcase"},
                                                 false));
    auto* pattern = page.bind("pattern", entry_field("patternEdit"));
    auto* replacement = page.bind("replacement", entry_field("replacementEdit"));
    auto* grid = rows_layout(page, {{"V&ariable: ", variable},
                                    {"T&weak type: ", type},
                                    {"&Pattern: ", pattern},
                                    {"&Replacement: ", replacement}});
    // Upcase and Downcase take no pattern: its fields are disabled, their contents kept.
    auto field_state = [grid, type] {
        // A tweak type takes a pattern unless its text contains "case": Upcase and Downcase turn
        // rows 2 and 3 off, and the three Replace types turn them on.
        bool takes_pattern = !type->text().contains("case");
        // Rows 2 and 3 are Pattern and Replacement in the order given to rows_layout above, so
        // reordering those rows means changing these numbers; both the label (column 0) and the
        // field (column 1) are switched.
        for (int row : {2, 3}) {
            for (int column : {0, 1}) grid->itemAtPosition(row, column)->widget()->setEnabled(takes_pattern);
        }
    };
    QObject::connect(type, &gu::ComboBox::value_changed, &page, field_state);
    // Run once at build time so that a record loaded with Upcase opens with the pattern rows
    // already disabled, before any value change.
    field_state();
}

void build_delay_page(ActionPage& page) {
    auto* delay = page.bind("delay", entry_field("delayEdit"));
    rows_layout(page, {{"&Sleep for seconds:", delay}});
    // The insertion menu is enabled on the delay field with no kinds given, whereas
    // build_expr_page asks for variables and arithmetic.
    page.menu().enable(delay);
}

void build_mark_page(ActionPage& page) {
    rows_layout(page, {{"&Mark name for GoTo actions:", page.bind("mark", entry_field("markEdit"))}});
}

void build_goto_page(ActionPage& page) {
    // The Go To page binds the same "mark" key as the Mark page, but as a list field that the page
    // also keeps as its mark list.
    auto* mark = page.bind("mark", list_field("markList", {}, true));
    page.set_mark_list(mark);
    rows_layout(page, {{"&Go To Mark:", mark}});
    page.menu().enable(mark);
}

void build_expr_page(ActionPage& page) {
    auto* variable = page.bind("varname", list_field("varnameList", {}, true, 12));
    page.add_variable_list(variable);
    auto* value = page.bind("expr", entry_field("exprEdit"));
    rows_layout(page, {{"&Set Var", variable}, {"&To Value", value}});
    page.menu().enable(value, InsertionMenu::vars | InsertionMenu::arith);
}

bool build_page(ActionPage& page) {
    // Maps each type code to its builder and is built once, on the first call; a code not listed
    // makes build_page return false with nothing built.
    static const std::vector<std::pair<std::string_view, void (*)(ActionPage&)>> builders{
        {"store", build_store_page}, {"rcpt", build_rcpt_page},   {"sql", build_sql_page},
        {"exec", build_exec_page},   {"sendmail", build_sendmail_page}, {"http", build_http_page},
        {"sop", build_sop_page},     {"delay", build_delay_page}, {"mark", build_mark_page},
        {"goto", build_goto_page},   {"expr", build_expr_page},
    };
    // A linear search over eleven entries in which the first match wins.
    for (const auto& [code, build] : builders) {
        if (code == page.code()) {
            build(page);
            return true;
        }
    }
    return false;
}

} // namespace dovrel::editor
