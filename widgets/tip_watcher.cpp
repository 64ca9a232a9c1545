/*
 * Connects menus and toolbar items to the shared status text through one watcher object. A menu's
 * highlighted entry reports its tip through the hovered signal, while a toolbar item reports
 * through an Enter event caught by the same event filter. Leave, and for menus also Hide, empty
 * the text. Dynamic properties on each widget record which role it has and stop a menu from being
 * connected twice.
 */
#include "widgets/tip_watcher.h"

#include "widgets/status_text.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>

namespace gu {

namespace {
// Both properties are set on the watched widgets themselves, so the filter can tell a toolbar item
// from a menu without keeping a list.
constexpr const char* watched_property = "gu_tip_watched";
constexpr const char* item_property = "gu_tip_item";
}

TipWatcher& TipWatcher::instance() {
    static TipWatcher* watcher = new TipWatcher;  // lives until the process ends
    return *watcher;
}

void TipWatcher::watch_menu(QWidget* menu) {
    if (menu->property(watched_property).toBool()) return;
    menu->setProperty(watched_property, true);
    // A null entry empties the text; otherwise the entry's stored tip is shown.
    auto show_tip = [](QAction* entry) { status_text().set_text(entry ? tip_of(entry) : QString()); };
    if (auto* m = qobject_cast<QMenu*>(menu)) connect(m, &QMenu::hovered, this, show_tip);
    if (auto* bar = qobject_cast<QMenuBar*>(menu)) connect(bar, &QMenuBar::hovered, this, show_tip);
    // The filter on the menu itself catches Leave and Hide, so the text is emptied when the
    // pointer leaves or the menu closes.
    menu->installEventFilter(this);
}

void TipWatcher::watch_item(QWidget* item) {
    item->setProperty(item_property, true);
    item->installEventFilter(this);
}

bool TipWatcher::eventFilter(QObject* watched, QEvent* event) {
    const bool is_item = watched->property(item_property).toBool();
    switch (event->type()) {
    case QEvent::Enter:
        // Enter on a menu is ignored, since its tips come from the hovered signal. An item without
        // a tip leaves the text alone.
        if (is_item && has_tip(watched)) status_text().set_text(tip_of(watched));
        break;
    case QEvent::Leave:
        // A tipless item's Leave keeps the text, so it does not wipe a tip written by something
        // else; a menu's Leave always empties it.
        if (!is_item || has_tip(watched)) status_text().set_text(QString());
        break;
    case QEvent::Hide:
        if (!is_item) status_text().set_text(QString());
        break;
    default:
        break;
    }
    // Returning false lets every event continue to the watched widget.
    return false;
}

} // namespace gu
