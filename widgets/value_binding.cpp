/*
 * Binds a widget to a stored text through state shared by every copy. show() records the stored
 * text, clears the touched flag and, for shown_differs, notes what the widget displays just after
 * showing it. value() checks the change rule to return either the stored text unchanged or the
 * widget's current text, passed through to_stored when that is set. The two helpers build Widget
 * functions that reach their widget through a QPointer.
 */
#include "widgets/value_binding.h"

#include <QCheckBox>
#include <QLineEdit>

namespace gu {

ValueBinding::ValueBinding(Widget widget, Change change)
    : m_state(std::make_shared<State>(State{std::move(widget), change, {}, {}, false})) {}

void ValueBinding::show(const std::string& stored) const {
    State& state = *m_state;
    state.stored = stored;
    state.touched = false;
    state.widget.show(stored);
    // The text is read back from the widget, not copied from stored: stored "yes" on a ticked box
    // is noted as "1", so an untouched box later compares equal and value() still returns "yes".
    if (state.change == Change::shown_differs) state.shown = state.widget.shown();
}

std::string ValueBinding::value() const {
    const State& state = *m_state;
    const std::string now = state.widget.shown();
    const bool changed = state.change == Change::always || (state.change == Change::shown_differs && now != state.shown) ||
                         (state.change == Change::user_touched && state.touched);
    if (!changed) return state.stored;
    return state.widget.to_stored ? state.widget.to_stored(now) : now;
}

void ValueBinding::touch_on_click(QAbstractButton* button) const {
    // The lambda captures the shared state rather than this binding, so clicks still mark the
    // field after the copy that connected it is gone.
    QObject::connect(button, &QAbstractButton::clicked, button, [state = m_state] { state->touched = true; });
}

ValueBinding::Widget check_box_widget(QCheckBox* check, bool (*ticked)(const std::string&)) {
    QPointer<QCheckBox> box(check);
    return {[box, ticked](const std::string& stored) { box->setChecked(ticked(stored)); },
            [box] { return std::string(box->isChecked() ? "1" : "0"); }};
}

ValueBinding::Widget line_edit_widget(QLineEdit* entry) {
    QPointer<QLineEdit> field(entry);
    return {[field](const std::string& stored) { field->setText(QString::fromStdString(stored)); },
            [field] { return field->text().toStdString(); }};
}

} // namespace gu
