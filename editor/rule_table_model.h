#pragma once
// The rows of a rule table: one action record per row, each row with an identity that never changes
// while the row exists and that grows in creation order (re-inserting a record makes a new row).
// Columns: Type (icon and display name of the record's type code), Information, Condition.

#include <QAbstractTableModel>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dovrel::editor {

// The elements of an action record's list form: type code, information, condition, parameters.
// A record read from an empty line has no elements.
using Record = std::vector<std::string>;

class RuleTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { type_column, info_column, condition_column, column_count };

    explicit RuleTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    int row_count() const { return static_cast<int>(m_rows.size()); }
    const Record& record(int position) const { return m_rows.at(static_cast<size_t>(position)).record; }
    std::uint64_t row_id(int position) const { return m_rows.at(static_cast<size_t>(position)).id; }
    // The position of the row with that identity, -1 when it is gone.
    int position_of(std::uint64_t id) const;
    std::vector<Record> records() const;

    void set_record(int position, Record record);
    // New rows at position (0 = first, row_count() = end), in order; returns their first position.
    int insert_records(int position, std::vector<Record> records);
    // New rows so that each record stands at its position afterwards (positions ascending).
    void insert_at_positions(std::vector<std::pair<int, Record>> rows);
    // Removes the rows at the positions (ascending, no duplicates).
    void remove_positions(const std::vector<int>& positions);
    // Swaps each row with its upper neighbour (positions ascending, the first above 0) or, with
    // up = false, with its lower neighbour (positions descending, the first below the last row).
    void move_by_one(const std::vector<int>& positions, bool up);
    void replace_all(std::vector<Record> records);

private:
    struct Row {
        std::uint64_t id;
        Record record;
    };
    Row make_row(Record record) { return Row{m_next_id++, std::move(record)}; }

    std::vector<Row> m_rows;
    std::uint64_t m_next_id = 1;
};

} // namespace dovrel::editor
