/*
 * Holds the rule table's rows, each pairing a record with an id, and shows them to Qt views by
 * column. One contiguous block of positions is inserted or removed with the fine-grained row
 * signals; scattered positions are rebuilt in one pass under a model reset. move_by_one swaps rows
 * with their neighbours and remaps persistent indexes, so the current row and the selection follow
 * moved rows. The edit methods expect positions in ascending order, the order RuleTable passes
 * them in.
 */
#include "editor/rule_table_model.h"

#include "editor/actions/action_catalog.h"
#include "rules/action_types.h"

#include <algorithm>

namespace dovrel::editor {

namespace {

QString cell_text(const Record& record, size_t element) {
    // A record may be shorter than the columns (an empty row has no elements), so a missing
    // element shows as empty text.
    return element < record.size() ? QString::fromStdString(record[element]) : QString();
}

} // namespace

RuleTableModel::RuleTableModel(QObject* parent) : QAbstractTableModel(parent) {}

int RuleTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: no index has children.
    return parent.isValid() ? 0 : row_count();
}

int RuleTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : column_count;
}

QVariant RuleTableModel::data(const QModelIndex& index, int role) const {
    // An index past the last row yields no data instead of reading out of range.
    if (!index.isValid() || index.row() >= row_count()) return {};
    const Record& record = m_rows[static_cast<size_t>(index.row())].record;
    const int column = index.column();
    // No tooltips: a cell may hold a text of any length, and only toolbar items have tips.
    if (role == Qt::DisplayRole) {
        // Every column but the type shows the record element of the same number.
        if (column != type_column) return cell_text(record, static_cast<size_t>(column));
        if (record.empty()) return QString();
        // An unknown code shows the code itself and no icon.
        const auto* type = rules::find_action_type(record[0]);
        return type ? QString::fromUtf8(type->display_name.data(), static_cast<qsizetype>(type->display_name.size()))
                    : QString::fromStdString(record[0]);
    }
    // The icon appears only for codes the type catalogue knows, matching the text rule above.
    if (role == Qt::DecorationRole && column == type_column && !record.empty() &&
        rules::find_action_type(record[0])) {
        return action_icon(record[0]);
    }
    return {};
}

QVariant RuleTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case type_column: return QStringLiteral("Type");
    case info_column: return QStringLiteral("Information");
    case condition_column: return QStringLiteral("Condition");
    default: return {};
    }
}

int RuleTableModel::position_of(std::uint64_t id) const {
    // Identities grow with the position's creation order, but moves reorder rows: search them all.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

std::vector<Record> RuleTableModel::records() const {
    std::vector<Record> out;
    out.reserve(m_rows.size());
    for (const auto& row : m_rows) out.push_back(row.record);
    return out;
}

void RuleTableModel::set_record(int position, Record record) {
    // at() throws on an out-of-range position instead of writing past the end; dataChanged spans
    // the whole row.
    m_rows.at(static_cast<size_t>(position)).record = std::move(record);
    Q_EMIT dataChanged(index(position, 0), index(position, column_count - 1));
}

int RuleTableModel::insert_records(int position, std::vector<Record> records) {
    // Positions are clamped into range: with 5 rows, inserting at 7 appends at 5. The returned
    // position is where the first record landed, and callers use it for undo.
    position = std::clamp(position, 0, row_count());
    if (records.empty()) return position;
    beginInsertRows({}, position, position + static_cast<int>(records.size()) - 1);
    std::vector<Row> rows;
    rows.reserve(records.size());
    for (auto& record : records) rows.push_back(make_row(std::move(record)));
    m_rows.insert(m_rows.begin() + position, std::make_move_iterator(rows.begin()),
                  std::make_move_iterator(rows.end()));
    endInsertRows();
    return position;
}

void RuleTableModel::insert_at_positions(std::vector<std::pair<int, Record>> rows) {
    if (rows.empty()) return;
    // With positions ascending, a span equal to the count minus one means no gaps: 3,4,5 gives 5-3
    // == 3-1.
    const bool one_block = rows.back().first - rows.front().first == static_cast<int>(rows.size()) - 1;
    if (one_block) {
        std::vector<Record> records;
        records.reserve(rows.size());
        for (auto& row : rows) records.push_back(std::move(row.second));
        insert_records(rows.front().first, std::move(records));
        return;
    }
    // Scattered rows: one pass instead of one shift of the whole table per row.
    beginResetModel();
    std::vector<Row> merged;
    merged.reserve(m_rows.size() + rows.size());
    size_t old = 0;
    for (auto& [position, record] : rows) {
        while (static_cast<int>(merged.size()) < position && old < m_rows.size()) merged.push_back(std::move(m_rows[old++]));
        merged.push_back(make_row(std::move(record)));
    }
    while (old < m_rows.size()) merged.push_back(std::move(m_rows[old++]));
    m_rows = std::move(merged);
    endResetModel();
}

void RuleTableModel::remove_positions(const std::vector<int>& positions) {
    if (positions.empty()) return;
    const bool one_block = positions.back() - positions.front() == static_cast<int>(positions.size()) - 1;
    if (one_block) {
        beginRemoveRows({}, positions.front(), positions.back());
        m_rows.erase(m_rows.begin() + positions.front(), m_rows.begin() + positions.back() + 1);
        endRemoveRows();
        return;
    }
    beginResetModel();
    std::vector<Row> kept;
    kept.reserve(m_rows.size() - positions.size());
    size_t next = 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        // Walks the table once with a cursor into the ascending positions: removing {0,2} from
        // [a,b,c,d] keeps [b,d].
        if (next < positions.size() && positions[next] == static_cast<int>(i)) {
            ++next;
            continue;
        }
        kept.push_back(std::move(m_rows[i]));
    }
    m_rows = std::move(kept);
    endResetModel();
}

void RuleTableModel::move_by_one(const std::vector<int>& positions, bool up) {
    if (positions.empty()) return;
    // VerticalSortHint tells views that only the row order changes.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Track where each original row ends up, so that persistent indexes (the active row) follow it.
    std::vector<int> original_at(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i) original_at[i] = static_cast<int>(i);
    // Swaps run in the given order, so the caller passes ascending positions for up and descending
    // ones for down: moving {1,2} up in [a,b,c] gives [b,a,c], then [b,c,a].
    for (int position : positions) {
        const int other = up ? position - 1 : position + 1;
        std::swap(m_rows[static_cast<size_t>(position)], m_rows[static_cast<size_t>(other)]);
        std::swap(original_at[static_cast<size_t>(position)], original_at[static_cast<size_t>(other)]);
    }
    std::vector<int> new_position_of(m_rows.size());
    // Inverts the mapping: original_at tells which old row sits at each new position, and
    // new_position_of tells where each old row went.
    for (size_t i = 0; i < original_at.size(); ++i) new_position_of[static_cast<size_t>(original_at[i])] = static_cast<int>(i);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& old : from) {
        to.push_back(index(new_position_of[static_cast<size_t>(old.row())], old.column()));
    }
    // Without this remap, the current index and the selection would keep their old row numbers and
    // point at different rows.
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void RuleTableModel::replace_all(std::vector<Record> records) {
    // A reset drops all persistent indexes, so no selection or current row survives the
    // replacement.
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(records.size());
    for (auto& record : records) m_rows.push_back(make_row(std::move(record)));
    endResetModel();
}

} // namespace dovrel::editor
