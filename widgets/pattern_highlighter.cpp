#include "widgets/pattern_highlighter.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace gu {

namespace {

// What a line keeps besides its state: its spans, and where the outermost region left open at
// its end began when it began in this line.
class LineData : public QTextBlockUserData {
public:
    std::vector<PatternSpan> spans;
    int open_begin = -1;
};

constexpr int no_regions = 0;  // state id of a line end outside every region

} // namespace

PatternHighlighter::PatternHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
    m_states.push_back({});
    m_state_ids[{}] = no_regions;
    // Runs after the base class has coloured the changed lines.
    connect(document, &QTextDocument::contentsChange, this, [this] { update_unclosed_region(); });
}

void PatternHighlighter::set_visual_styles(const QHash<QString, QTextCharFormat>& styles) {
    for (auto it = styles.begin(); it != styles.end(); ++it) m_styles[it.key()] = it.value();
}

void PatternHighlighter::set_patterns(std::shared_ptr<const CompiledPatterns> patterns) {
    m_patterns = std::move(patterns);
    m_formats.assign(m_patterns ? m_patterns->entries().size() : 0, QTextCharFormat());
    for (std::size_t id = 1; id < m_formats.size(); ++id) {
        m_formats[id] = m_styles.value(m_patterns->entries()[id].style);
    }
    m_unclosed_block = -1;
    rehighlight();
    update_unclosed_region();
}

int PatternHighlighter::state_id(const std::vector<int>& open) {
    const auto it = m_state_ids.find(open);
    if (it != m_state_ids.end()) return it->second;
    const int id = int(m_states.size());
    m_states.push_back(open);
    m_state_ids.emplace(open, id);
    return id;
}

QTextCharFormat PatternHighlighter::format_for(const std::vector<int>& ids) const {
    QTextCharFormat merged;
    for (int id : ids) merged.merge(m_formats[std::size_t(id)]);  // ascending: later patterns win
    return merged;
}

void PatternHighlighter::highlightBlock(const QString& text) {
    if (!m_patterns) return;
    const int previous = previousBlockState();
    std::vector<int> open = previous >= 0 ? m_states[std::size_t(previous)] : std::vector<int>{};
    const bool opened_here = open.empty();
    auto* data = new LineData;
    m_patterns->scan_line(text, open, data->spans);
    if (opened_here && !open.empty()) {
        // The outermost open region's span is the first of those appended for the open regions.
        data->open_begin = data->spans[data->spans.size() - open.size()].start;
    }
    setCurrentBlockState(state_id(open));

    // Colour up to where an unclosed region starts.
    const int block = currentBlock().blockNumber();
    int limit = int(text.size());
    if (m_unclosed_block >= 0 && block >= m_unclosed_block) limit = block == m_unclosed_block ? m_unclosed_column : 0;
    std::vector<int> cuts = {0, limit};
    for (const auto& s : data->spans) {
        cuts.push_back(std::clamp(s.start, 0, limit));
        cuts.push_back(std::clamp(s.end, 0, limit));
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        std::vector<int> ids;
        for (const auto& s : data->spans) {
            if (s.start <= cuts[i] && s.end >= cuts[i + 1]) ids.push_back(s.pattern);
        }
        if (ids.empty()) continue;
        std::sort(ids.begin(), ids.end());
        setFormat(cuts[i], cuts[i + 1] - cuts[i], format_for(ids));
    }
    setCurrentBlockUserData(data);
}

std::vector<int> PatternHighlighter::patterns_at(int block_number, int column) const {
    const QTextBlock block = document()->findBlockByNumber(block_number);
    const auto* data = static_cast<const LineData*>(block.userData());
    std::vector<int> ids;
    if (!data) return ids;
    if (m_unclosed_block >= 0 &&
        (block_number > m_unclosed_block || (block_number == m_unclosed_block && column >= m_unclosed_column)))
        return ids;
    for (const auto& s : data->spans) {
        if (s.start <= column && column < s.end) ids.push_back(s.pattern);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

void PatternHighlighter::update_unclosed_region() {
    if (m_updating || !m_patterns) return;
    m_updating = true;
    int block_number = -1;
    int column = 0;
    QTextBlock block = document()->lastBlock();
    if (block.isValid() && block.userState() > no_regions) {
        // Back to the line in which the outermost of the open regions began.
        while (block.previous().isValid() && block.previous().userState() > no_regions) block = block.previous();
        const auto* data = static_cast<const LineData*>(block.userData());
        block_number = block.blockNumber();
        column = data && data->open_begin >= 0 ? data->open_begin : 0;
    }
    if (block_number != m_unclosed_block || column != m_unclosed_column) {
        const int old_block = m_unclosed_block;
        m_unclosed_block = block_number;
        m_unclosed_column = column;
        // Colour again every line whose uncoloured part changed.
        const int first =
            old_block < 0 ? block_number : (block_number < 0 ? old_block : std::min(old_block, block_number));
        // One pass from the first such line to the end: a line whose stored state differs from the
        // one it gets makes the base class go on to the next, so forget the stored states.
        const QTextBlock start = document()->findBlockByNumber(first);
        for (QTextBlock b = start; b.isValid(); b = b.next()) b.setUserState(-2);
        rehighlightBlock(start);
    }
    m_updating = false;
}

} // namespace gu
