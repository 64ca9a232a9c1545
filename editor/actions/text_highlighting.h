#pragma once
// Highlighting of the pages' text fields: the SQL query, and variable references in the plain
// texts (SMS text, mail body).

class QPlainTextEdit;

namespace dovrel::editor {

enum class HighlightList { plain, sql };

// Marks the field with its pattern list ("highlightList" property: "plain" or "sql") and gives it the
// widget library's highlighter with that list (its child "highlighter" of the field's document).
void apply_highlighting(QPlainTextEdit* field, HighlightList list);

} // namespace dovrel::editor
