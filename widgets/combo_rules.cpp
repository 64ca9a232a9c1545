/*
 * Implements the combo box rules from the header. Type-ahead is a wrapping, case-insensitive
 * prefix search. Stepping clamps to the list. Each mapping lookup scans the pairs in order, so
 * with duplicates the first matching pair wins.
 */
#include "widgets/combo_rules.h"

#include <algorithm>

namespace gu {

std::optional<int> type_ahead_row(const QStringList& rows, int active, QChar typed) {
    if (typed.isNull()) return std::nullopt;
    const QString key(typed);
    auto starts = [&](int row) { return rows[row].startsWith(key, Qt::CaseInsensitive); };
    // The first pass starts after the active row, and max with 0 covers an active of -1. Example:
    // rows {Apple, Banana, Avocado}, active 0, typed 'a' gives 2. From active 2 the first pass
    // finds nothing, and the second returns 0.
    for (int row = std::max(active + 1, 0); row < rows.size(); ++row) {
        if (starts(row)) return row;
    }
    for (int row = 0; row < rows.size(); ++row) {
        if (starts(row)) return row;
    }
    return std::nullopt;
}

std::optional<int> step_row(int row_count, int active, int step) {
    if (row_count <= 0) return std::nullopt;
    // Example: with 5 rows, active 4 and step +1 stays at 4, and active 0 with step -1 stays at 0.
    return std::clamp(active + step, 0, row_count - 1);
}

QStringList ComboMapping::names() const {
    QStringList out;
    for (const auto& pair : m_pairs) out << pair.second;
    return out;
}

std::optional<QString> ComboMapping::name_of(const QString& identifier) const {
    for (const auto& pair : m_pairs) {
        if (pair.first == identifier) return pair.second;
    }
    return std::nullopt;
}

std::optional<QString> ComboMapping::identifier_of(const QString& name) const {
    for (const auto& pair : m_pairs) {
        if (pair.second == name) return pair.first;
    }
    return std::nullopt;
}

std::optional<int> ComboMapping::row_of(const QString& identifier) const {
    for (int row = 0; row < m_pairs.size(); ++row) {
        if (m_pairs[row].first == identifier) return row;
    }
    return std::nullopt;
}

} // namespace gu
