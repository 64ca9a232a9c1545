#include "editor/actions/field_binding.h"

#include "rules/action_record.h"
#include "widgets/combo_box.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace dovrel::editor {

namespace {
QString qstr(const std::string& s) { return QString::fromStdString(s); }
constexpr const char* k_on = "1";
} // namespace

FieldBinding::FieldBinding(std::string key, QLineEdit* field) : m_key(std::move(key)), m_field(QPointer(field)) {}
FieldBinding::FieldBinding(std::string key, QCheckBox* field) : m_key(std::move(key)), m_field(QPointer(field)) {}
FieldBinding::FieldBinding(std::string key, gu::ComboBox* field) : m_key(std::move(key)), m_field(QPointer(field)) {}
FieldBinding::FieldBinding(std::string key, QPlainTextEdit* field, bool multi_line_list)
    : m_key(std::move(key)), m_field(QPointer(field)), m_multi_line_list(multi_line_list) {}

QWidget* FieldBinding::widget() const {
    return std::visit([](const auto& field) -> QWidget* { return field.data(); }, m_field);
}

QString FieldBinding::plain_text(const QPlainTextEdit* field) {
    QString text = field->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

QString FieldBinding::shown_text() const {
    if (auto* line = std::get_if<QPointer<QLineEdit>>(&m_field)) return (*line)->text();
    if (auto* check = std::get_if<QPointer<QCheckBox>>(&m_field)) return (*check)->isChecked() ? k_on : "0";
    // An editable box is read from its entry, where the user types.
    if (auto* combo = std::get_if<QPointer<gu::ComboBox>>(&m_field)) {
        return (*combo)->editable() ? (*combo)->entry()->text() : (*combo)->text();
    }
    return plain_text(std::get<QPointer<QPlainTextEdit>>(m_field));
}

void FieldBinding::show_value(const std::string& stored) {
    m_stored = stored;
    QString text = qstr(stored);
    if (auto* line = std::get_if<QPointer<QLineEdit>>(&m_field)) {
        (*line)->setText(text);
    } else if (auto* check = std::get_if<QPointer<QCheckBox>>(&m_field)) {
        (*check)->setChecked(stored == k_on);
    } else if (auto* combo = std::get_if<QPointer<gu::ComboBox>>(&m_field)) {
        (*combo)->set_text(text); // a value outside a list-only box's list is shown as it is
    } else {
        auto* edit = std::get<QPointer<QPlainTextEdit>>(m_field).data();
        edit->setPlainText(m_multi_line_list ? qstr(rules::list_to_lines(stored)) : text);
        edit->document()->clearUndoRedoStacks();
    }
    m_shown = shown_text();
}

std::string FieldBinding::stored_value() const {
    QString now = shown_text();
    if (now == m_shown) return m_stored;
    if (std::holds_alternative<QPointer<QPlainTextEdit>>(m_field) && m_multi_line_list) {
        return rules::lines_to_list(now.toStdString());
    }
    return now.toStdString();
}

} // namespace dovrel::editor
