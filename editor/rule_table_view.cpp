#include "editor/rule_table_view.h"

#include "editor/rule_table.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

namespace dovrel::editor {

RuleTableView::RuleTableView(RuleTable* table, QWidget* parent) : QTableView(parent), m_table(table) {
    setObjectName(QStringLiteral("ruleTableView"));
    setModel(table->model());
    setSelectionModel(table->selection());
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setMinimumHeight(40);
    // The rules read in bold; a selected row is dark blue with light yellow letters, focused or not.
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    QPalette colours = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Highlight, QColor(0x00, 0x00, 0x8b));        // "darkblue"
        colours.setColor(group, QPalette::HighlightedText, QColor(0xff, 0xff, 0xe0));  // "lightyellow"
    }
    setPalette(colours);
    verticalHeader()->hide();
    // One fixed row height keeps tables of thousands of rows quick to lay out.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionResizeMode(RuleTableModel::type_column, QHeaderView::Interactive);
    horizontalHeader()->setSectionResizeMode(RuleTableModel::info_column, QHeaderView::Stretch);
    horizontalHeader()->setSectionResizeMode(RuleTableModel::condition_column, QHeaderView::Interactive);
    setColumnWidth(RuleTableModel::type_column, fontMetrics().horizontalAdvance(QStringLiteral("Assign (Expr to Var)")) + 40);
    setColumnWidth(RuleTableModel::condition_column, 200);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void RuleTableView::keyPressEvent(QKeyEvent* event) {
    const auto modifiers = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    const int key = event->key();
    if (modifiers == Qt::ControlModifier && key == Qt::Key_X) return m_table->cut();
    if (modifiers == Qt::ControlModifier && key == Qt::Key_C) return m_table->copy();
    if (modifiers == Qt::ControlModifier && key == Qt::Key_V) return m_table->paste();
    if (modifiers == Qt::NoModifier && key == Qt::Key_Delete) return m_table->clear();
    if (modifiers == Qt::AltModifier && key == Qt::Key_Up) return m_table->move_up();
    if (modifiers == Qt::AltModifier && key == Qt::Key_Down) return m_table->move_down();
    if (modifiers == Qt::NoModifier && (key == Qt::Key_Return || key == Qt::Key_Enter)) return m_table->edit_action();
    // Escape has no meaning here.
    if (key == Qt::Key_Escape) return event->ignore();
    QTableView::keyPressEvent(event);
}

void RuleTableView::mousePressEvent(QMouseEvent* event) {
    // The right button only picks the active row (on release); it leaves the selection alone.
    if (event->button() == Qt::RightButton) return event->accept();
    QTableView::mousePressEvent(event);
}

void RuleTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid()) {
        m_table->edit_action();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

int RuleTableView::nearest_row(int y) const {
    const int rows = model()->rowCount();
    if (rows == 0) return -1;
    // Below the last row the last row is the nearest; above the first, the first.
    if (const int row = rowAt(y); row >= 0) return row;
    return y < rowViewportPosition(0) ? 0 : rows - 1;
}

void RuleTableView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        if (const int row = nearest_row(event->position().toPoint().y()); row >= 0) m_table->set_active(row);
        Q_EMIT context_menu_wanted(event->globalPosition().toPoint());
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void RuleTableView::focusInEvent(QFocusEvent* event) {
    // An item view makes its first row current when it gets the focus with none current; here no
    // row is active until the user picks one, since new actions go after the active row.
    const bool had_current = currentIndex().isValid();
    QTableView::focusInEvent(event);
    if (!had_current && currentIndex().isValid()) selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
}

} // namespace dovrel::editor
