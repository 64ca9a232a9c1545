#pragma once
// A one-row toolbar built from a specification list (tool_item.h). Items are named item<column>
// and stay packed to the left; buttons take no keyboard focus; a button showing a command object
// follows its state from creation on. The tip of the item under the pointer goes to the
// status-bar text; a non-empty balloon text becomes the item's tooltip.

#include "widgets/tool_item.h"

#include <QFrame>
#include <QList>

class QGridLayout;

namespace gu {

class Toolbar : public QFrame {
    Q_OBJECT
public:
    explicit Toolbar(QWidget* parent = nullptr);

    // Clears the toolbar and adds the items in order.
    void set_toolspec(const QList<ToolItem>& items);

    // Adds one item made from a toolbar item list entry; returns it (nullptr for a separator).
    QWidget* add_item(const ToolItem& item);
    // Adds a widget the caller made, with its tip and balloon text; returns it.
    QWidget* new_item(QWidget* widget, const QString& tip = {}, const QString& balloon = {},
                      std::optional<QMargins> margins = std::nullopt);
    void add_separator();
    // Places a widget in the next column.
    void grid_widget(QWidget* widget, std::optional<QMargins> margins = std::nullopt);
    // Destroys every item and starts again at column 0.
    void clear();

    int column_count() const { return m_column; }

private:
    QGridLayout* m_grid;
    int m_column = 0;
};

} // namespace gu
