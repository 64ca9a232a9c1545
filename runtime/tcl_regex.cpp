/*
 * Runs Tcl regular expressions without an interpreter. A pattern is kept as a Tcl object inside a
 * shared Holder, and each search asks Tcl for the compiled form cached on that object, using the
 * same flags. Failure is first detected by a call with no interpreter; only then is the call
 * repeated with one, through error_text, so that Tcl words the message. Tcl reports match offsets
 * relative to the search offset, and they are shifted back to count from the text's beginning.
 */
#include "runtime/tcl_regex.h"

#include "runtime/interpreter.h"
#include "runtime/tcl_obj.h"

#include <tcl.h>

namespace dovrel::tcl {

// The size is counted once with Tcl_GetCharLength, so the bounds check in search costs nothing.
RegexText::RegexText(Tcl_Obj* obj) : m_obj(obj), m_size(Tcl_GetCharLength(obj)) {}

RegexText::RegexText(std::string_view utf8) : RegexText(new_obj(utf8)) {}

RegexText::RegexText(std::u16string_view text) : RegexText(new_obj(text)) {}

RegexText::~RegexText() = default;

// The pattern keeps its compiled form as its internal representation; the form is asked for
// again at each search, which costs nothing while it is still there.
struct Regex::Holder {
    ObjRef pattern;
    // Kept so that every lookup asks with the same flags the pattern was compiled with.
    int flags;
    int groups = 0;
    Holder(Tcl_Obj* p, int f) : pattern(p), flags(f) {}
};

Result<Regex> Regex::compile(std::string_view utf8_pattern, bool nocase) {
    return compile(new_obj(utf8_pattern), nocase);
}

Result<Regex> Regex::compile(std::u16string_view pattern, bool nocase) { return compile(new_obj(pattern), nocase); }

Result<Regex> Regex::compile(Tcl_Obj* pattern, bool nocase) {
    // Advanced syntax is always on; nocase only adds TCL_REG_NOCASE.
    auto holder = std::make_shared<Holder>(pattern, TCL_REG_ADVANCED | (nocase ? TCL_REG_NOCASE : 0));
    Tcl_RegExp regexp = Tcl_GetRegExpFromObj(nullptr, holder->pattern.get(), holder->flags);
    if (!regexp) {
        return make_error(error_text([&](Tcl_Interp* interp) {
            Tcl_GetRegExpFromObj(interp, holder->pattern.get(), holder->flags);
        }));
    }
    Tcl_RegExpInfo info;
    Tcl_RegExpGetInfo(regexp, &info);
    // nsubs counts the capturing groups without the whole match; search uses it to size its
    // request.
    holder->groups = info.nsubs;
    return Regex(std::move(holder));
}

int Regex::group_count() const { return m_holder->groups; }

Result<std::optional<RegexMatch>> Regex::search(const RegexText& text, int offset) const {
    // An offset equal to the size is still searched, so an empty match at the very end can be
    // found; an offset outside the text gives no match rather than an error.
    if (offset < 0 || offset > text.size()) return std::optional<RegexMatch>();
    const Holder& h = *m_holder;
    Tcl_RegExp regexp = Tcl_GetRegExpFromObj(nullptr, h.pattern.get(), h.flags);
    if (!regexp) return make_error("regular expression lost its compiled form");
    // A search after the text's beginning must not take "^" as matching there.
    const int flags = offset > 0 ? TCL_REG_NOTBOL : 0;
    // groups + 1 asks for the whole match plus every group.
    const int found = Tcl_RegExpExecObj(nullptr, regexp, text.m_obj.get(), offset, h.groups + 1, flags);
    if (found < 0) {
        return make_error(error_text([&](Tcl_Interp* interp) {
            Tcl_RegExpExecObj(interp, regexp, text.m_obj.get(), offset, h.groups + 1, flags);
        }));
    }
    if (found == 0) return std::optional<RegexMatch>();
    Tcl_RegExpInfo info;
    Tcl_RegExpGetInfo(regexp, &info);
    RegexMatch match;
    // For example, an offset of 5 and a Tcl start of 2 give 7.
    match.start = offset + static_cast<int>(info.matches[0].start);
    match.end = offset + static_cast<int>(info.matches[0].end);
    match.groups.reserve(static_cast<std::size_t>(info.nsubs));
    for (int i = 1; i <= info.nsubs; ++i) {
        const Tcl_RegExpIndices& group = info.matches[i];
        match.groups.emplace_back(group.start < 0 ? -1 : offset + static_cast<int>(group.start),
                                  group.end < 0 ? -1 : offset + static_cast<int>(group.end));
    }
    return std::optional<RegexMatch>(std::move(match));
}

} // namespace dovrel::tcl
