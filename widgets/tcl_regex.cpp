/*
 * Runs libtcl's regular-expression engine on QString text. TclText turns a line into a
 * reference-counted Tcl object once, so several searches can share it. compile builds a pattern
 * object, compiles it with advanced syntax and keeps both in a shared Holder. search runs from an
 * offset and turns Tcl's offset-relative positions back into absolute ones.
 */
#include "widgets/tcl_regex.h"

#include "runtime/tcl_values.h"

#include <tcl.h>

namespace gu {

// Text is handed to Tcl as raw UTF-16 units, so positions Tcl reports line up with QString
// indices.
static_assert(sizeof(Tcl_UniChar) == sizeof(char16_t), "Tcl's characters must be UTF-16 units like QString's");

TclText::TclText(const QString& text) : m_size(int(text.size())) {
    dovrel::tcl::ensure_process_init();
    m_obj = Tcl_NewUnicodeObj(reinterpret_cast<const Tcl_UniChar*>(text.utf16()), m_size);
    Tcl_IncrRefCount(m_obj);
}

TclText::~TclText() { Tcl_DecrRefCount(m_obj); }

struct TclRegex::Holder {
    Tcl_Obj* pattern = nullptr;  // keeps the compiled form as its internal representation
    Tcl_RegExp regexp = nullptr;
    int groups = 0;
    ~Holder() {
        if (pattern) Tcl_DecrRefCount(pattern);
    }
};

dovrel::Result<TclRegex> TclRegex::compile(const QString& pattern) {
    dovrel::tcl::ensure_process_init();
    auto holder = std::make_shared<Holder>();
    const QByteArray utf8 = pattern.toUtf8();
    holder->pattern = Tcl_NewStringObj(utf8.constData(), int(utf8.size()));
    Tcl_IncrRefCount(holder->pattern);
    Tcl_Interp* interp = Tcl_CreateInterp();  // only to carry a compile error's text
    holder->regexp = Tcl_GetRegExpFromObj(interp, holder->pattern, TCL_REG_ADVANCED);
    if (!holder->regexp) {
        std::string error = Tcl_GetStringResult(interp);
        Tcl_DeleteInterp(interp);
        return dovrel::make_error("bad regular expression \"" + pattern.toStdString() + "\": " + error);
    }
    Tcl_DeleteInterp(interp);
    Tcl_RegExpInfo info;
    Tcl_RegExpGetInfo(holder->regexp, &info);
    holder->groups = info.nsubs;
    return TclRegex(std::move(holder));
}

int TclRegex::group_count() const { return m_holder->groups; }

std::optional<TclRegex::Match> TclRegex::search(const TclText& text, int offset) const {
    // An offset equal to the size is still searched, so an empty match at the very end can be
    // found.
    if (offset > text.size()) return std::nullopt;
    // Past offset 0 the search start is not a line start, so ^ cannot match there.
    const int flags = offset > 0 ? TCL_REG_NOTBOL : 0;
    const int found = Tcl_RegExpExecObj(nullptr, m_holder->regexp, text.obj(), offset, m_holder->groups + 1, flags);
    if (found <= 0) return std::nullopt;
    Tcl_RegExpInfo info;
    Tcl_RegExpGetInfo(m_holder->regexp, &info);
    Match match;
    // Tcl counts from offset: with offset 4, a match at 2..5 becomes start 6 and end 9.
    match.start = offset + int(info.matches[0].start);
    match.end = offset + int(info.matches[0].end);
    match.groups.reserve(std::size_t(info.nsubs));
    for (int i = 1; i <= info.nsubs; ++i) {
        const auto& g = info.matches[i];
        match.groups.emplace_back(g.start < 0 ? -1 : offset + int(g.start), g.end < 0 ? -1 : offset + int(g.end));
    }
    return match;
}

} // namespace gu
