#pragma once
// Pattern lists of the highlighting text and their scan. A region pattern runs from a match of
// its begin expression to the first following match of its end expression that is not inside a
// child; a whole pattern is one match. Children (patterns naming a region as parent) are looked
// for only inside it; the others only outside every region. Each entry (the root, each region)
// searches with one combined expression: the alternation of its children's begin expressions,
// and for a region its end expression last. Matching is per line, Tcl's leftmost-longest.

#include "runtime/result.h"
#include "runtime/tcl_regex.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace gu {

struct PatternSpec {
    QString name;
    QString begin;   // region: start expression
    QString end;     // region: end expression (empty for a whole pattern)
    QString whole;   // whole pattern: its expression
    QString style;
    QString parent;  // name of the enclosing region pattern, empty for the top level
    bool is_region() const { return whole.isEmpty(); }
};

struct PatternList {
    bool nocase = false;
    std::vector<PatternSpec> patterns;
};

// A coloured range of one line: [start, end) of pattern id (1-based, in list order).
struct PatternSpan {
    int start;
    int end;
    int pattern;
    bool operator==(const PatternSpan&) const = default;
};

class CompiledPatterns {
public:
    struct Entry {
        QString name;
        int parent = 0;  // 0: the root
        QString style;
        bool region = false;
        std::optional<dovrel::tcl::Regex> combined;  // none when the entry has nothing to look for
        std::vector<int> group_pattern;    // per group of combined (0-based): its pattern, 0 for the end
    };

    static dovrel::Result<std::shared_ptr<const CompiledPatterns>> compile(const PatternList& list);

    const std::vector<Entry>& entries() const { return m_entries; }  // [0] is the root

    // The ids of the regions open at the line's start (outermost first) become those open at its
    // end; the spans found in the line are appended in the order they are found. With every region
    // closed, the scan of a whole text is the scan of its lines in turn.
    void scan_line(const QString& line, std::vector<int>& open, std::vector<PatternSpan>& spans) const;

private:
    std::vector<Entry> m_entries;
};

} // namespace gu
