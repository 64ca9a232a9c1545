#pragma once
// A regular expression with Tcl's advanced syntax and semantics (leftmost-longest, [[:<:]] and
// [[:>:]], embedded (?i)), run by libtcl itself. PCRE and QRegularExpression are leftmost-first
// and would colour "END IF;" differently.

#include "runtime/result.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct Tcl_Obj;

namespace gu {

// A line of text prepared once for several searches.
class TclText {
public:
    explicit TclText(const QString& text);
    ~TclText();
    TclText(const TclText&) = delete;
    TclText& operator=(const TclText&) = delete;
    Tcl_Obj* obj() const { return m_obj; }
    int size() const { return m_size; }

private:
    Tcl_Obj* m_obj;
    int m_size;
};

class TclRegex {
public:
    struct Match {
        int start = 0;                            // in the searched text, absolute
        int end = 0;
        std::vector<std::pair<int, int>> groups;  // groups 1..n; {-1, -1} when a group took no part
    };

    static dovrel::Result<TclRegex> compile(const QString& pattern);

    // The number of capturing groups.
    int group_count() const;
    // The first match at or after offset; "^" matches at offset 0 only.
    std::optional<Match> search(const TclText& text, int offset) const;

private:
    struct Holder;
    explicit TclRegex(std::shared_ptr<Holder> holder) : m_holder(std::move(holder)) {}
    std::shared_ptr<Holder> m_holder;
};

} // namespace gu
