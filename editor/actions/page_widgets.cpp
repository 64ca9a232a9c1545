/*
 * Creates the bare widgets that the page builders place into their grids. Each gets an object name
 * and, when asked, a minimum size taken from its font. The widgets are returned without a parent;
 * adding them to a layout reparents them.
 */
#include "editor/actions/page_widgets.h"

#include "widgets/combo_box.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace dovrel::editor {

QLabel* field_label(const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

QLineEdit* entry_field(const QString& object_name, int width_chars) {
    auto* field = new QLineEdit;
    field->setObjectName(object_name);
    // Example: an average character width of 7 and 20 characters give 7 × 20 + 8 = 148 pixels; a
    // width of 0 or less leaves Qt's own minimum.
    if (width_chars > 0) field->setMinimumWidth(field->fontMetrics().averageCharWidth() * width_chars + 8);
    return field;
}

QPlainTextEdit* text_field(const QString& object_name, int lines, int width_chars) {
    auto* field = new QPlainTextEdit;
    field->setObjectName(object_name);
    field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    field->setLineWrapMode(QPlainTextEdit::NoWrap);
    field->setTabChangesFocus(true);
    // Queries and message texts are written in a fixed-width font, so their columns line up.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A fixed pixel size makes every text field the same size whatever the system font size is.
    fixed.setPixelSize(14);
    field->setFont(fixed);
    const QFontMetrics metrics = field->fontMetrics();
    // Example: a line spacing of 17, 5 lines and a document margin of 4 give 85 + 8 + 4 = 97
    // pixels.
    field->setMinimumHeight(metrics.lineSpacing() * lines + 2 * int(field->document()->documentMargin()) + 4);
    if (width_chars > 0) field->setMinimumWidth(metrics.averageCharWidth() * width_chars + 24);
    return field;
}

gu::ComboBox* list_field(const QString& object_name, const QStringList& entries, bool editable, int width_chars) {
    auto* field = new gu::ComboBox(nullptr, editable);
    field->setObjectName(object_name);
    field->set_items(entries);
    // A list of a given width keeps it; it does not stretch with the page.
    if (width_chars > 0) {
        field->set_width_chars(width_chars);
        // Only the horizontal policy is fixed; the vertical one stays as the box had it.
        field->setSizePolicy(QSizePolicy::Fixed, field->sizePolicy().verticalPolicy());
    }
    return field;
}

QCheckBox* check_field(const QString& object_name, const QString& text) {
    auto* field = new QCheckBox(text);
    field->setObjectName(object_name);
    return field;
}

QFrame* separator_line(QFrame::Shadow shadow) {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(shadow);
    return line;
}

} // namespace dovrel::editor
