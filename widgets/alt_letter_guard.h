#pragma once
// Alt with a letter belongs to hotkeys and the menu bar, never to the text of a field. Qt on X11
// hands an Alt+letter that no mnemonic, shortcut or hotkey took to the focused widget as a typed
// letter: a line edit, combo box or text field would take it in, a list would search for it. One
// filter for the whole application drops such a key once nothing claimed it; an open menu still gets
// its letters, with Alt held or not, and a bare Alt (pressed and released, no key between) still
// closes it.

#include <QObject>
#include <QPointer>

class QKeyEvent;
class QMenu;

namespace gu {

class AltLetterGuard : public QObject {
    Q_OBJECT
public:
    // Guards every window of the application; later calls do nothing.
    static void install();

    // Whether the key, left over after every shortcut had its turn, is Alt with a printable character.
    static bool is_unclaimed_alt_letter(const QKeyEvent& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    // Whether a key for the open menu is kept from it now.
    bool holds_back_from_menu(QMenu* menu, const QKeyEvent& key);

    QPointer<QMenu> m_bare_alt_in;  // the open menu that got an Alt press and no key since
    bool m_handing_over = false;    // the held Alt press is on its way to the menu
};

} // namespace gu
