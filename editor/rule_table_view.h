#pragma once
// The rule table on screen: rows of Type, Information (stretching) and Condition, extended
// selection. Its keys act only while it has the focus: Ctrl+X, Ctrl+C, Ctrl+V, Delete, Alt+Up,
// Alt+Down and Return; a double-click edits the row; the right button makes the row nearest the
// pointer active and asks for the context menu.

#include <QTableView>

namespace dovrel::editor {

class RuleTable;

class RuleTableView : public QTableView {
    Q_OBJECT
public:
    explicit RuleTableView(RuleTable* table, QWidget* parent = nullptr);

Q_SIGNALS:
    void context_menu_wanted(const QPoint& global_position);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    // The row nearest to a height in the viewport; -1 for an empty table.
    int nearest_row(int y) const;

    RuleTable* m_table;
};

} // namespace dovrel::editor
