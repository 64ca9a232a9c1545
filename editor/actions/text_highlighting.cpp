#include "editor/actions/text_highlighting.h"

#include "widgets/pattern_highlighter.h"
#include "widgets/sql_patterns.h"

#include <QPlainTextEdit>

namespace dovrel::editor {

void apply_highlighting(QPlainTextEdit* field, HighlightList list) {
    field->setProperty("highlightList", list == HighlightList::sql ? "sql" : "plain");
    // The highlighter is a child of the field's document and goes with it.
    auto* highlighter = new gu::PatternHighlighter(field->document());
    highlighter->setObjectName(QStringLiteral("highlighter"));
    highlighter->set_visual_styles(gu::highlight_styles());
    highlighter->set_patterns(list == HighlightList::sql ? gu::compiled_sql_patterns() : gu::compiled_plain_patterns());
}

} // namespace dovrel::editor
