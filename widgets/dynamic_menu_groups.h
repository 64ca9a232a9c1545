#pragma once
// The dynamic groups of one menu: per tag the generator, the position where the group's entries
// start and the entries the generator gave last time. Made anew before the menu shows.

#include "widgets/menu_entry.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <vector>

class QAction;
class QWidget;

namespace gu {

class DynamicMenuGroups : public QObject {
    Q_OBJECT
public:
    // The groups of a menu, made on first use as the menu's child.
    static DynamicMenuGroups* of(QWidget* menu);

    void add(const QString& tag, MenuEntry::Generator generator, int position);
    void regenerate();

private:
    explicit DynamicMenuGroups(QWidget* menu);

    struct Group {
        QString tag;
        MenuEntry::Generator generator;
        int position = 0;
        QList<QPointer<QAction>> last;
    };
    QWidget* m_menu;
    std::vector<Group> m_groups;
};

} // namespace gu
