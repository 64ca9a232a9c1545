#include "editor/actions/field_binding.h"

#include "rules/action_record.h"
#include "widgets/combo_box.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace dovrel::editor {

namespace {

bool is_one(const std::string& stored) { return stored == "1"; }

// An editable box is read from its entry, where the user types; a value outside a list-only box's
// list is shown as it is.
gu::ValueBinding::Widget combo_box_widget(gu::ComboBox* box) {
    QPointer<gu::ComboBox> field(box);
    return {[field](const std::string& stored) { field->set_text(QString::fromStdString(stored)); },
            [field] { return (field->editable() ? field->entry()->text() : field->text()).toStdString(); }};
}

// A list value is edited one element a line; a changed text is stored as the list of its lines.
gu::ValueBinding::Widget text_edit_widget(QPlainTextEdit* edit, bool multi_line_list) {
    QPointer<QPlainTextEdit> field(edit);
    gu::ValueBinding::Widget widget{
        [field, multi_line_list](const std::string& stored) {
            field->setPlainText(QString::fromStdString(multi_line_list ? rules::list_to_lines(stored) : stored));
            field->document()->clearUndoRedoStacks();
        },
        [field] { return FieldBinding::plain_text(field).toStdString(); }};
    if (multi_line_list) widget.to_stored = [](const std::string& lines) { return rules::lines_to_list(lines); };
    return widget;
}

} // namespace

FieldBinding::FieldBinding(std::string key, QWidget* field, gu::ValueBinding::Widget access)
    : m_key(std::move(key)), m_widget(field), m_binding(std::move(access), gu::ValueBinding::Change::shown_differs) {}

FieldBinding::FieldBinding(std::string key, QLineEdit* field)
    : FieldBinding(std::move(key), field, gu::line_edit_widget(field)) {}
FieldBinding::FieldBinding(std::string key, QCheckBox* field)
    : FieldBinding(std::move(key), field, gu::check_box_widget(field, is_one)) {}
FieldBinding::FieldBinding(std::string key, gu::ComboBox* field)
    : FieldBinding(std::move(key), field, combo_box_widget(field)) {}
FieldBinding::FieldBinding(std::string key, QPlainTextEdit* field, bool multi_line_list)
    : FieldBinding(std::move(key), field, text_edit_widget(field, multi_line_list)) {}

QString FieldBinding::plain_text(const QPlainTextEdit* field) {
    QString text = field->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

} // namespace dovrel::editor
