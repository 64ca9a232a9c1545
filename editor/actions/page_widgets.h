#pragma once
// Small constructors for the fields of the action pages, so that every page sizes and names its
// fields the same way. Widths and heights are in characters and lines of the field's font.

#include <QString>
#include <QStringList>
#include <QFrame>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace gu {
class ComboBox;
}

namespace dovrel::editor {

// A label whose "&" letter moves the focus to buddy (Alt+letter).
QLabel* field_label(const QString& text, QWidget* buddy);
QLineEdit* entry_field(const QString& object_name, int width_chars = 0);
// Multi-line text in a fixed-width font with its own undo and a vertical scroll bar; line breaks
// stay where typed.
QPlainTextEdit* text_field(const QString& object_name, int lines, int width_chars = 0);
// A combo box: editable (a typed text is kept, never added to the list) or a fixed list; given a
// width, it keeps that width.
gu::ComboBox* list_field(const QString& object_name, const QStringList& entries, bool editable, int width_chars = 0);
QCheckBox* check_field(const QString& object_name, const QString& text);
QFrame* separator_line(QFrame::Shadow shadow);

} // namespace dovrel::editor
