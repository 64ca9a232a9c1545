#pragma once
// Alt+letter hotkeys of a dialog: the letter underlined in a label's, button's, check or radio
// button's text. Pressing it moves the focus to the next widget carrying that letter after the
// focused one (from the top again past the last). A label gives the focus to its buddy, or else to
// the next widget in focus order; any other widget takes the focus and, when it is the only one
// with that letter, is pressed. A letter no widget carries goes on (to the menubar).

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace gu {

class AltKeyHandler : public QObject {
    Q_OBJECT
public:
    // Enables the hotkeys inside the window; the handler lives as the window's child.
    static AltKeyHandler* bind(QWidget* window);

    // Handles Alt with the typed character for the window; true when a widget took it.
    bool handle(QChar typed);

    // The hotkey of a widget (upper case), or a null character.
    static QChar hotkey_of(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit AltKeyHandler(QWidget* window);
    QWidget* m_window;
    bool m_swallow_press = false;
};

} // namespace gu
