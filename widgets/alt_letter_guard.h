#pragma once
// Alt with a letter belongs to hotkeys and the menu bar, never to the text of a field. Qt on X11
// hands an Alt+letter that no mnemonic, shortcut or hotkey took to the focused widget as a typed
// letter: a line edit, combo box or text field would take it in, a list would search for it. One
// filter for the whole application drops such a key once nothing claimed it; an open menu still gets
// its letters.

#include <QObject>

class QKeyEvent;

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
};

} // namespace gu
