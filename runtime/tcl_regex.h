#pragma once
// Regular expressions with Tcl's advanced syntax and semantics (leftmost-longest, [[:<:]] and
// [[:>:]], embedded options such as (?i), "***=" for a literal text), run by libtcl itself: PCRE
// and QRegularExpression are leftmost-first and would match differently. Offsets count Tcl's
// characters (UTF-16 units, as QString counts them), never bytes. No interpreter is needed.
// A compiled expression and a text belong to one thread at a time, like any Tcl value.

#include "runtime/result.h"
#include "runtime/tcl_obj.h"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace dovrel::tcl {

// A text held once as Tcl's characters, for several searches.
class RegexText {
public:
    explicit RegexText(std::string_view utf8);
    explicit RegexText(std::u16string_view text);
    ~RegexText();
    RegexText(const RegexText&) = delete;
    RegexText& operator=(const RegexText&) = delete;

    // In characters.
    int size() const { return m_size; }

private:
    friend class Regex;
    explicit RegexText(Tcl_Obj* obj);
    ObjRef m_obj;
    int m_size;
};

struct RegexMatch {
    int start = 0;  // in the searched text, from its beginning
    int end = 0;
    std::vector<std::pair<int, int>> groups;  // groups 1..n; {-1, -1} when a group took no part
};

class Regex {
public:
    // A bad expression's error is Tcl's own text, for instance
    // "couldn't compile regular expression pattern: parentheses () not balanced".
    static Result<Regex> compile(std::string_view utf8_pattern, bool nocase = false);
    static Result<Regex> compile(std::u16string_view pattern, bool nocase = false);

    // The number of capturing groups.
    int group_count() const;

    // The first match at or after offset; "^" matches at the text's beginning only. Nothing past
    // the text's end; an error (Tcl's text) when the matcher gives up on the text.
    Result<std::optional<RegexMatch>> search(const RegexText& text, int offset = 0) const;

private:
    struct Holder;
    explicit Regex(std::shared_ptr<const Holder> holder) : m_holder(std::move(holder)) {}
    static Result<Regex> compile(Tcl_Obj* pattern, bool nocase);
    std::shared_ptr<const Holder> m_holder;
};

} // namespace dovrel::tcl
