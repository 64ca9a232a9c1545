#include "widgets/highlight_patterns.h"

#include <QStringList>

#include <string_view>

namespace gu {

namespace {

std::u16string_view utf16(const QString& text) { return {QStringView(text).utf16(), std::size_t(text.size())}; }

// Tcl's advanced syntax and leftmost-longest matching: "END IF;" must colour as Tcl colours it.
dovrel::Result<dovrel::tcl::Regex> compile_expression(const QString& pattern) {
    auto regex = dovrel::tcl::Regex::compile(utf16(pattern));
    if (!regex) return dovrel::make_error("bad regular expression \"" + pattern.toStdString() + "\": " + regex.error());
    return regex;
}

} // namespace

dovrel::Result<std::shared_ptr<const CompiledPatterns>> CompiledPatterns::compile(const PatternList& list) {
    auto compiled = std::make_shared<CompiledPatterns>();
    auto& entries = compiled->m_entries;
    entries.push_back(Entry{});  // the root
    for (const PatternSpec& p : list.patterns) {
        Entry e;
        e.name = p.name;
        e.style = p.style;
        e.region = p.is_region();
        entries.push_back(std::move(e));
    }
    // Parents by name.
    for (std::size_t i = 0; i < list.patterns.size(); ++i) {
        const QString& parent = list.patterns[i].parent;
        if (parent.isEmpty()) continue;
        int found = 0;
        for (std::size_t j = 0; j < list.patterns.size(); ++j) {
            if (list.patterns[j].name == parent && list.patterns[j].is_region()) found = int(j + 1);
        }
        if (!found) return dovrel::make_error("pattern " + list.patterns[i].name.toStdString() + ": no region " +
                                              parent.toStdString());
        entries[i + 1].parent = found;
    }
    // One combined expression per entry: its children's begins, then its own end.
    for (std::size_t id = 0; id < entries.size(); ++id) {
        Entry& entry = entries[id];
        if (id > 0 && !entry.region) continue;
        QStringList alternatives;
        std::vector<int> group_pattern;
        for (std::size_t child = 1; child < entries.size(); ++child) {
            if (std::size_t(entries[child].parent) != id) continue;
            const PatternSpec& p = list.patterns[child - 1];
            const QString expr = p.is_region() ? p.begin : p.whole;
            auto alone = compile_expression(expr);
            if (!alone) return dovrel::make_error(alone.error());
            alternatives << u'(' + expr + u')';
            group_pattern.insert(group_pattern.end(), std::size_t(alone->group_count()) + 1, int(child));
        }
        if (id > 0) alternatives << u'(' + list.patterns[id - 1].end + u')';
        if (alternatives.isEmpty()) continue;
        const QString combined = (list.nocase ? QStringLiteral("(?i)") : QString()) + alternatives.join(u'|');
        auto regex = compile_expression(combined);
        if (!regex) return dovrel::make_error(regex.error());
        entry.combined = std::move(*regex);
        entry.group_pattern = std::move(group_pattern);
    }
    return std::shared_ptr<const CompiledPatterns>(std::move(compiled));
}

void CompiledPatterns::scan_line(const QString& line, std::vector<int>& open, std::vector<PatternSpan>& spans) const {
    const dovrel::tcl::RegexText text(utf16(line));
    // Where each region open in this line began (0 when it was open at the line's start).
    std::vector<int> begun(open.size(), 0);
    int pos = 0;
    while (pos <= text.size()) {
        const int entry_id = open.empty() ? 0 : open.back();
        const Entry& entry = m_entries[std::size_t(entry_id)];
        if (!entry.combined) break;
        const auto found = entry.combined->search(text, pos);
        if (!found || !*found) break;
        const dovrel::tcl::RegexMatch* match = &**found;
        // The first group that took part names the pattern; past the map it is the region's end.
        int pattern = 0;
        for (std::size_t g = 0; g < match->groups.size(); ++g) {
            if (match->groups[g].first < 0) continue;
            pattern = g < entry.group_pattern.size() ? entry.group_pattern[g] : 0;
            break;
        }
        if (pattern == 0) {
            if (entry_id == 0) break;  // cannot happen: the root has no end
            const int region_start = begun.back();
            spans.push_back({region_start, match->end, entry_id});
            open.pop_back();
            begun.pop_back();
            // A region of nothing (begin and end both empty) would never move on either.
            pos = match->end > region_start ? match->end : match->end + 1;
            continue;
        }
        if (m_entries[std::size_t(pattern)].region) {
            open.push_back(pattern);
            begun.push_back(match->start);
            pos = match->end;
            continue;
        }
        spans.push_back({match->start, match->end, pattern});
        // A match of nothing would never move on.
        pos = match->end > match->start ? match->end : match->end + 1;
    }
    // Regions still open run to the line's end.
    for (std::size_t i = 0; i < open.size(); ++i) spans.push_back({begun[i], int(line.size()), open[i]});
}

} // namespace gu
