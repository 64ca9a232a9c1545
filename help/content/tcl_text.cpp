#include "help/content/tcl_text.h"

#include "runtime/tcl_values.h"

#include <tcl.h>

namespace dovrel::help {

namespace {

static_assert(sizeof(Tcl_UniChar) == sizeof(char16_t), "Tcl strings are indexed in UTF-16 units");

// A bare interpreter per thread: only built-in commands (lsort) and error texts are needed.
Tcl_Interp* thread_interp() {
    struct Holder {
        Tcl_Interp* interp;
        Holder() {
            tcl::ensure_process_init();
            interp = Tcl_CreateInterp();
        }
        ~Holder() { Tcl_DeleteInterp(interp); }
    };
    thread_local Holder holder;
    return holder.interp;
}

Tcl_Obj* unicode_obj(const QString& text) {
    return Tcl_NewUnicodeObj(reinterpret_cast<const Tcl_UniChar*>(text.utf16()), static_cast<int>(text.size()));
}

QString to_qstring(Tcl_Obj* obj) {
    int length = 0;
    const Tcl_UniChar* chars = Tcl_GetUnicodeFromObj(obj, &length);
    return QString(reinterpret_cast<const QChar*>(chars), length);
}

} // namespace

QStringList dictionary_sorted(const QStringList& items) {
    Tcl_Interp* interp = thread_interp();
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (const QString& item : items) Tcl_ListObjAppendElement(nullptr, list, unicode_obj(item));
    Tcl_Obj* words[] = {Tcl_NewStringObj("lsort", -1), Tcl_NewStringObj("-dictionary", -1), list};
    for (Tcl_Obj* word : words) Tcl_IncrRefCount(word);
    QStringList sorted;
    if (Tcl_EvalObjv(interp, 3, words, TCL_EVAL_GLOBAL) == TCL_OK) {
        Tcl_Obj* result = Tcl_GetObjResult(interp);
        int count = 0;
        Tcl_Obj** elements = nullptr;
        Tcl_ListObjGetElements(nullptr, result, &count, &elements);
        for (int i = 0; i < count; ++i) sorted.append(to_qstring(elements[i]));
    }
    Tcl_ResetResult(interp);
    for (Tcl_Obj* word : words) Tcl_DecrRefCount(word);
    return sorted;
}

Result<TclRegex> TclRegex::compile(const QString& text, bool literal, bool match_case) {
    Tcl_Interp* interp = thread_interp();
    // "***=" makes the rest a literal text for Tcl's expressions.
    Tcl_Obj* pattern = unicode_obj(literal ? QStringLiteral("***=") + text : text);
    Tcl_IncrRefCount(pattern);
    const int flags = TCL_REG_ADVANCED | (match_case ? 0 : TCL_REG_NOCASE);
    if (!Tcl_GetRegExpFromObj(interp, pattern, flags)) {
        std::string message = Tcl_GetStringResult(interp);
        Tcl_ResetResult(interp);
        Tcl_DecrRefCount(pattern);
        return make_error(message);
    }
    return TclRegex(pattern, flags);
}

TclRegex::TclRegex(TclRegex&& other) noexcept : m_pattern(other.m_pattern), m_flags(other.m_flags) {
    other.m_pattern = nullptr;
}

TclRegex& TclRegex::operator=(TclRegex&& other) noexcept {
    std::swap(m_pattern, other.m_pattern);
    std::swap(m_flags, other.m_flags);
    return *this;
}

TclRegex::~TclRegex() {
    if (m_pattern) Tcl_DecrRefCount(m_pattern);
}

std::optional<std::pair<qsizetype, qsizetype>> TclRegex::find(const QString& text, qsizetype from) const {
    if (from > text.size()) return std::nullopt;
    Tcl_Interp* interp = thread_interp();
    Tcl_RegExp re = Tcl_GetRegExpFromObj(interp, m_pattern, m_flags);
    if (!re) return std::nullopt;
    Tcl_Obj* subject = unicode_obj(text);
    Tcl_IncrRefCount(subject);
    // A match after the start of the text must not take "^" as matching there.
    const int matched = Tcl_RegExpExecObj(interp, re, subject, static_cast<int>(from), 1,
                                          from > 0 ? TCL_REG_NOTBOL : 0);
    std::optional<std::pair<qsizetype, qsizetype>> found;
    if (matched > 0) {
        Tcl_RegExpInfo info;
        Tcl_RegExpGetInfo(re, &info);
        found = std::make_pair(from + info.matches[0].start, info.matches[0].end - info.matches[0].start);
    }
    Tcl_ResetResult(interp);
    Tcl_DecrRefCount(subject);
    return found;
}

} // namespace dovrel::help
