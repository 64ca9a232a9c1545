#pragma once
// What the rule table asks of the action dialog: edit a record (or make a new one of a type) and
// give back the record and the file-wide connection string, or nothing when the user cancelled.
// The action dialog library provides the real runner; the main window sets it on the table.

#include "editor/rule_table_model.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace dovrel::editor {

struct ActionDialogRequest {
    std::string type_code;
    std::optional<Record> record;       // nothing: a new action of type_code
    std::vector<Record> rows;           // every row of the table (marks for Go To)
    // The dialog offers the variables set by the rows before this one (after it, when inclusive);
    // by all rows when there is none.
    std::optional<size_t> offer_up_to;
    bool offer_inclusive = false;
    std::string connection;             // the file-wide database connection string
    QWidget* parent = nullptr;
};

struct ActionDialogAnswer {
    Record record;
    std::string connection;
};

using ActionDialogRunner = std::function<std::optional<ActionDialogAnswer>(const ActionDialogRequest&)>;

} // namespace dovrel::editor
