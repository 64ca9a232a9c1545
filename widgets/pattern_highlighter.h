#pragma once
// Colours a text document by a compiled pattern list (highlight_patterns.h) while it is edited.
// Each line keeps the regions open at its end as its state, so an edit scans its own lines and
// goes on only while the state of the following lines changes; the colours always equal those of
// a scan of the whole text from its start. As in that scan, a region left open at the end of the
// text is not coloured, and neither is anything after its start.
// Styles: a pattern's style names an entry of the style table; an unknown style looks plain (its
// ranges still hide other patterns inside them). Where patterns overlap, the later pattern of the
// list wins for each property it sets. A bare QTextDocument reports edits only once it has a
// layout (a text widget's document has one).

#include "widgets/highlight_patterns.h"

#include <QHash>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <map>
#include <vector>

namespace gu {

class PatternHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit PatternHighlighter(QTextDocument* document);

    // Adds to or replaces entries of the style table.
    void set_visual_styles(const QHash<QString, QTextCharFormat>& styles);
    // Takes a compiled list (shared between widgets) and colours the text anew.
    void set_patterns(std::shared_ptr<const CompiledPatterns> patterns);

    // The pattern ids whose ranges cover a position of a line (for tests), ascending.
    std::vector<int> patterns_at(int block_number, int column) const;

protected:
    void highlightBlock(const QString& text) override;

private:
    int state_id(const std::vector<int>& open);
    void update_unclosed_region();
    QTextCharFormat format_for(const std::vector<int>& ids) const;

    std::shared_ptr<const CompiledPatterns> m_patterns;
    QHash<QString, QTextCharFormat> m_styles;
    std::vector<QTextCharFormat> m_formats;        // per pattern id
    std::vector<std::vector<int>> m_states;        // state id -> regions open
    std::map<std::vector<int>, int> m_state_ids;
    // Start of a region left open at the text's end: nothing from here on is coloured.
    int m_unclosed_block = -1;
    int m_unclosed_column = 0;
    bool m_updating = false;
};

} // namespace gu
