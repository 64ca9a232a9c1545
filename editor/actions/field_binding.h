#pragma once
// Ties one dialog field to one "edit:" value. A field the user left as it was shown gives back the
// value exactly as it came (so an untouched check button stays "", an odd list form stays as it
// was); a changed one gives the field's text (a text field as the list of its lines, a check button
// as "1" or "0", ticked only for "1").

#include "widgets/value_binding.h"

#include <QPointer>
#include <QWidget>

#include <string>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace gu {
class ComboBox;
}

namespace dovrel::editor {

class FieldBinding {
public:
    FieldBinding(std::string key, QLineEdit* field);
    FieldBinding(std::string key, QCheckBox* field);
    FieldBinding(std::string key, gu::ComboBox* field);
    FieldBinding(std::string key, QPlainTextEdit* field, bool multi_line_list = true);

    const std::string& key() const { return m_key; }
    QWidget* widget() const { return m_widget.data(); }

    void show_value(const std::string& stored) { m_binding.show(stored); }
    std::string stored_value() const { return m_binding.value(); }

    // A text field's text with every paragraph and line separator as a line feed.
    static QString plain_text(const QPlainTextEdit* field);

private:
    FieldBinding(std::string key, QWidget* field, gu::ValueBinding::Widget access);

    std::string m_key;
    QPointer<QWidget> m_widget;
    gu::ValueBinding m_binding;
};

} // namespace dovrel::editor
