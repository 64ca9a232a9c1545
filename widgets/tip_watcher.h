#pragma once
// Writes tips into the status-bar text: the tip of a menu's highlighted entry, of a toolbar item
// under the pointer; the empty text when the highlight or the pointer leaves. Widgets without a
// stored tip are ignored.

#include <QObject>

class QWidget;

namespace gu {

class TipWatcher : public QObject {
    Q_OBJECT
public:
    static TipWatcher& instance();

    // A QMenu or QMenuBar: its highlighted entry's tip (once per menu, later calls do nothing).
    void watch_menu(QWidget* menu);
    // A toolbar item: its own tip while the pointer is over it.
    void watch_item(QWidget* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace gu
