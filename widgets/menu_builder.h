#pragma once
// Builds menus from specification lists (menu_entry.h). The menu is a QMenu or a QMenuBar.
// Entries showing a command object follow its state from creation on; dynamic groups are made
// anew each time the menu is about to show; the tip of the highlighted entry goes to the
// status-bar text (status_text.h) and the empty text when the highlight leaves.

#include "widgets/menu_entry.h"

#include <QList>

class QAction;
class QWidget;

namespace gu {

// Adds the entries at the end (position < 0) or starting at the given entry position; returns the
// entries made, in order (dynamic groups make none until the menu shows).
QList<QAction*> build_menu(QWidget* menu, const QList<MenuEntry>& entries, int position = -1);

// Regenerates the dynamic groups of a menu now, as showing it does.
void regenerate_dynamic_groups(QWidget* menu);

} // namespace gu
