#pragma once
// One widget bound to one stored text value (a field of a dictionary). Until the field counts as
// changed, reading gives back the stored text exactly as it came (an odd spelling of true, a list in
// another form); once changed, the widget's own text. The widget's side is given as a few functions,
// and when a field counts as changed is the binder's choice. Copies share one state, so that a copy
// kept in a list and the widget's signal connected to it agree.

#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class QAbstractButton;
class QCheckBox;
class QLineEdit;

namespace gu {

class ValueBinding {
public:
    // How the widget shows a stored text, the text it shows now (read when shown and when read back),
    // and what to store for a changed text (the shown text itself when not given).
    struct Widget {
        std::function<void(const std::string&)> show;
        std::function<std::string()> shown;
        std::function<std::string(const std::string&)> to_stored = {};
    };
    enum class Change {
        always,          // the field stores what it shows, whatever it was given
        shown_differs,   // its text differs from the one it showed: a value toggled back is unchanged
        user_touched,    // the user clicked it (touch()), even back to what it showed
    };

    ValueBinding(Widget widget, Change change);

    void show(const std::string& stored) const;
    std::string value() const;
    // The user changed the field (for Change::user_touched).
    void touch() const { m_state->touched = true; }
    // Counts the button's clicks as the user's changes.
    void touch_on_click(QAbstractButton* button) const;

private:
    struct State {
        Widget widget;
        Change change;
        std::string stored;
        std::string shown;
        bool touched = false;
    };
    std::shared_ptr<State> m_state;
};

// A check box shows ticked where ticked(stored) says so and stores "1" or "0".
ValueBinding::Widget check_box_widget(QCheckBox* check, bool (*ticked)(const std::string&));
// A one-line entry shows and stores its text.
ValueBinding::Widget line_edit_widget(QLineEdit* entry);

} // namespace gu
