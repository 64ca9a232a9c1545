/*
 * Lays toolbar items out in a single-row grid inside a sunken frame. set_toolspec clears the
 * toolbar and then adds each item in its own column, with m_column holding the next free column.
 * The column just after the last item is the only one that stretches, which keeps the items packed
 * to the left. Buttons run a command or follow a CommandAction's state. Every item is named "item"
 * plus its column and is registered with TipWatcher.
 */
#include "widgets/toolbar.h"

#include "widgets/balloon_help.h"
#include "widgets/command_action.h"
#include "widgets/status_text.h"
#include "widgets/tip_watcher.h"

#include <QGridLayout>
#include <QToolButton>

namespace gu {

// Column 0 stretches while the toolbar is empty.
Toolbar::Toolbar(QWidget* parent) : QFrame(parent), m_grid(new QGridLayout(this)) {
    setObjectName(QStringLiteral("toolbar"));
    setFrameStyle(QFrame::Box | QFrame::Sunken);  // a groove
    setLineWidth(1);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(0);
    m_grid->setColumnStretch(0, 1);
}

void Toolbar::set_toolspec(const QList<ToolItem>& items) {
    // Clearing first makes a second call replace the items rather than add to them.
    clear();
    for (const ToolItem& item : items) add_item(item);
}

QWidget* Toolbar::add_item(const ToolItem& item) {
    switch (item.kind) {
    case ToolItem::Kind::Separator:
        add_separator();
        // A separator returns no widget to the caller.
        return nullptr;
    case ToolItem::Kind::Widget:
        // The factory gets the toolbar as parent; new_item sets the parent again in any case.
        return new_item(item.make(this), item.tip, item.balloon, item.margins);
    case ToolItem::Kind::Command:
    case ToolItem::Kind::Action:
        break;
    }
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(item.icon);
    // With no icon the text is shown; with an icon the text becomes only the accessible name.
    if (item.icon.isNull()) {
        button->setText(item.text);
    } else {
        button->setAccessibleName(item.text);
    }
    // An Action item without an object falls through to the else-if branch. Its command is empty,
    // so the button does nothing.
    if (item.kind == ToolItem::Kind::Action && item.action) {
        CommandAction* command = item.action;
        connect(button, &QToolButton::clicked, command, [command] { command->invoke(); });
        // Shown in the object's state from creation, not only after its first change.
        button->setEnabled(command->is_normal());
        // The key is made unique per button from its address in hex.
        const QString key = QStringLiteral("tool-button-%1").arg(quintptr(button), 0, 16);
        command->attach(key, [button](const QString& state) { button->setEnabled(state == QLatin1String("normal")); },
                        button);
    } else if (item.command) {
        // Copies the std::function into the slot, so the specification list need not outlive the
        // toolbar.
        connect(button, &QToolButton::clicked, this, [command = item.command] { command(); });
    }
    return new_item(button, item.tip, item.balloon, item.margins);
}

QWidget* Toolbar::new_item(QWidget* widget, const QString& tip, const QString& balloon,
                           std::optional<QMargins> margins) {
    widget->setParent(this);
    // Uses m_column before grid_widget advances it, so the first item is "item0" and separators
    // count toward the numbering.
    widget->setObjectName(QStringLiteral("item%1").arg(m_column));
    set_tip(widget, tip);
    // Registered even without a tip; the watcher ignores Enter and Leave on tipless items.
    TipWatcher::instance().watch_item(widget);
    if (!balloon.isEmpty()) balloon_help(widget, balloon);
    grid_widget(widget, margins);
    widget->show();
    return widget;
}

void Toolbar::add_separator() {
    auto* cell = new QWidget(this);
    cell->setObjectName(QStringLiteral("item%1").arg(m_column));
    auto* line = new QFrame(cell);
    line->setFrameStyle(QFrame::VLine | QFrame::Sunken);
    line->setLineWidth(1);
    line->setFixedWidth(2);
    auto* layout = new QGridLayout(cell);
    layout->setContentsMargins(4, 3, 4, 3);
    layout->addWidget(line, 0, 0);
    grid_widget(cell, QMargins(0, 0, 0, 0));
    cell->show();
}

void Toolbar::grid_widget(QWidget* widget, std::optional<QMargins> margins) {
    // By default there are 2 px of margin above and below each item, plus 2 px on the left for the
    // first column only.
    const QMargins space = margins.value_or(QMargins(m_column == 0 ? 2 : 0, 2, 0, 2));
    widget->setContentsMargins(space);
    // Column m_column was the stretching one; it is reset to 0 before the item takes it, and the
    // stretch moves one column right. After two items, columns 0 and 1 have 0 and column 2 has 1.
    m_grid->setColumnStretch(m_column, 0);
    m_grid->addWidget(widget, 0, m_column);
    ++m_column;
    m_grid->setColumnStretch(m_column, 1);  // the column after the last item takes the extra width
}

void Toolbar::clear() {
    // Repeatedly takes the first layout item until none are left, deleting each widget along with
    // it, so old buttons are gone from findChildren.
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Resets every used column, including the stretching one at m_column, before column 0
    // stretches again as in an empty toolbar.
    for (int c = 0; c <= m_column; ++c) m_grid->setColumnStretch(c, 0);
    m_column = 0;
    m_grid->setColumnStretch(0, 1);
}

} // namespace gu
