#pragma once
// The values behind an action dialog's fields while a record is edited, keyed "edit:<name>":
// loaded from a record (with the type's defaults for empty fields), read back into a record at OK.
// No widgets here: the dialog moves these values into its fields and back.

#include "rules/action_record.h"
#include "runtime/result.h"

#include <string>
#include <string_view>

namespace dovrel::editor {

class ActionEditState {
public:
    // The record's own "edit:" keys first, in its order (unknown ones kept), then every common key
    // and key of its type that it lacks, empty; other keys are dropped. Empty fields that have a
    // default (Sleep's delay, the mark of Mark and Go To) get it. Fails for an unknown type code.
    static Result<ActionEditState> load(const rules::ActionRecord& record);

    const std::string& type() const { return m_type; }
    const tcl::DictEntries& values() const { return m_values; }
    std::string get(std::string_view key) const;
    void set(std::string_view key, std::string value);

    // The record as OK builds it: names trimmed, edit:touchvars, the condition text, and the
    // information text (the description when it is not blank, else the type's summary).
    rules::ActionRecord finish() const;

private:
    std::string m_type;
    tcl::DictEntries m_values;
};

} // namespace dovrel::editor
