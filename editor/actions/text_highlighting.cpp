#include "editor/actions/text_highlighting.h"

#include <QPlainTextEdit>

namespace dovrel::editor {

void apply_highlighting(QPlainTextEdit* field, HighlightList list) {
    field->setProperty("highlightList", list == HighlightList::sql ? "sql" : "plain");
}

} // namespace dovrel::editor
