#pragma once
// One row of a rule table: type code, information text, condition text (display only) and the
// parameter dictionary whose keys begin with "edit:". Its file form is a Tcl list of those four.

#include "runtime/result.h"
#include "runtime/tcl_values.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovrel::rules {

struct ActionRecord {
    std::string type;
    std::string information;
    std::string condition;
    tcl::DictEntries params;

    // The value of a parameter ("edit:" included in key), or nothing when the key is absent.
    std::optional<std::string> find(std::string_view key) const;
    // The value of a parameter, "" when absent.
    std::string param(std::string_view key) const;
    void set(std::string_view key, std::string value);

    std::string to_list() const;
    // Reads the file form: a well-formed list of four elements whose fourth is a dictionary.
    static Result<ActionRecord> from_list(std::string_view list);

    bool operator==(const ActionRecord&) const = default;
};

// The shape of a record's elements: four of them, the fourth a dictionary whose keys all begin
// with "edit:".
bool has_record_shape(const std::vector<std::string>& elements);

// A multi-line field is stored as the list of its lines (split at each line feed).
std::string lines_to_list(std::string_view text);
// The lines of a stored multi-line field joined with line feeds; a value that is no list is taken as it is.
std::string list_to_lines(std::string_view list);

} // namespace dovrel::rules
