#pragma once
// Ties one dialog field to one "edit:" value. A field the user left as it was shown gives back the
// value exactly as it came (so an untouched check button stays "", an odd list form stays as it
// was); a changed one gives the field's text (a text field as the list of its lines, a check button
// as "1" or "0").

#include <QPointer>

#include <string>
#include <variant>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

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
    QWidget* widget() const;

    void show_value(const std::string& stored);
    std::string stored_value() const;

    // A text field's text with every paragraph and line separator as a line feed.
    static QString plain_text(const QPlainTextEdit* field);

private:
    QString shown_text() const;

    std::string m_key;
    std::variant<QPointer<QLineEdit>, QPointer<QCheckBox>, QPointer<gu::ComboBox>, QPointer<QPlainTextEdit>> m_field;
    bool m_multi_line_list = true;
    std::string m_stored;
    QString m_shown;
};

} // namespace dovrel::editor
