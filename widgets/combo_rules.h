#pragma once
// The pure rules of the combo box: type-ahead, stepping, the mapping between identifiers and names.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace gu {

// The row that typing a character selects: the first whose text starts with it in either case,
// searched from the row after the active one, then again from the first row; none when no row has it.
std::optional<int> type_ahead_row(const QStringList& rows, int active, QChar typed);

// The row that Up (-1) or Down (+1) moves to from the active row, without wrapping; none for an empty list.
std::optional<int> step_row(int row_count, int active, int step);

// Identifier and name pairs, in list order.
class ComboMapping {
public:
    ComboMapping() = default;
    explicit ComboMapping(QList<QPair<QString, QString>> pairs) : m_pairs(std::move(pairs)) {}

    bool empty() const { return m_pairs.isEmpty(); }
    QStringList names() const;
    std::optional<QString> name_of(const QString& identifier) const;
    std::optional<QString> identifier_of(const QString& name) const;
    std::optional<int> row_of(const QString& identifier) const;

private:
    QList<QPair<QString, QString>> m_pairs;
};

} // namespace gu
