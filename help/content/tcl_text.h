#pragma once
// Tcl's text rules that the help pages rely on, through libtcl on a bare interpreter of the calling
// thread: dictionary order (lsort -dictionary) and advanced regular expressions.

#include "runtime/result.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

struct Tcl_Obj;

namespace dovrel::help {

// Case ignored except to break ties, digit runs compared as numbers.
QStringList dictionary_sorted(const QStringList& items);

// A compiled expression: the text as an advanced regular expression, or taken literally.
class TclRegex {
public:
    static Result<TclRegex> compile(const QString& text, bool literal, bool match_case);
    TclRegex(TclRegex&& other) noexcept;
    TclRegex& operator=(TclRegex&& other) noexcept;
    TclRegex(const TclRegex&) = delete;
    TclRegex& operator=(const TclRegex&) = delete;
    ~TclRegex();

    // The first match at or after from: start and length in UTF-16 units.
    std::optional<std::pair<qsizetype, qsizetype>> find(const QString& text, qsizetype from = 0) const;
    bool matches(const QString& text) const { return find(text).has_value(); }

private:
    explicit TclRegex(Tcl_Obj* pattern, int flags) : m_pattern(pattern), m_flags(flags) {}
    Tcl_Obj* m_pattern = nullptr;
    int m_flags = 0;
};

} // namespace dovrel::help
