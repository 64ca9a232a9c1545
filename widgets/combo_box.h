#pragma once
// The drop-down selector of the desktop windows, in two forms:
//  - editable: a text entry ("entry") with a list of suggestions;
//  - list-only: a one-line display ("listb") of the chosen value.
// The list ("lst" in the drop-down window "cdd") opens below the box (above it near the screen's
// bottom), at most 16 rows high. Up/Down step through the list without opening it, a printable key
// in the list-only form selects the next row starting with it, the wheel never changes the value,
// and Escape and Return go on to the dialog while the list is closed. A mapping shows names while
// the value holds identifiers; a value outside a list-only box's list is kept and shown as it is.

#include "widgets/combo_rules.h"

#include <QFrame>
#include <QString>

class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace gu {

class ComboBox : public QFrame {
    Q_OBJECT
public:
    static constexpr int default_max_height = 16;
    static constexpr int default_width_chars = 20;

    explicit ComboBox(QWidget* parent = nullptr, bool editable = true);

    bool editable() const { return m_editable; }
    void set_editable(bool editable);

    // The shown value. Setting it writes the value (the identifier when it is a mapped name).
    QString text() const { return m_text; }
    void set_text(const QString& text);

    // The linked value: the identifier when the shown value is a mapped name, else the shown value.
    QString value() const { return m_value; }
    // A value written from outside: an identifier is shown as its name and its row selected;
    // anything else is shown as it is and leaves the list's selection alone.
    void set_value(const QString& value);

    // Identifier and name pairs; refills the list with the names.
    void set_mapping(const QList<QPair<QString, QString>>& pairs);
    // Refills the list with plain rows.
    void set_items(const QStringList& rows);
    QStringList items() const;

    void set_max_height(int rows) { m_max_height = rows; }
    int max_height() const { return m_max_height; }

    // The width of the display and the entry in characters (the width of "0" in their font).
    void set_width_chars(int chars);
    int width_chars() const { return m_width_chars; }
    QSize sizeHint() const override;

    QLineEdit* entry() const { return m_entry; }
    QLabel* display() const { return m_display; }
    QListWidget* list() const { return m_list; }
    QFrame* dropdown() const { return m_dropdown; }

    bool is_open() const { return m_open; }
    void open_list();
    void close_list();
    void toggle_list();
    // Takes the list's active row as the value.
    void take_active_row();

Q_SIGNALS:
    // The linked value changed (by the user or by set_text / set_value).
    void value_changed(const QString& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    bool handle_key(QObject* watched, QKeyEvent* key);
    void step(int delta);
    void type_ahead(QChar typed);
    void show_text(const QString& text);
    void store_value(const QString& value);
    void select_only(int row);
    void select_shown_row();
    void update_display_look();

    bool m_editable = true;
    bool m_open = false;
    int m_max_height = default_max_height;
    int m_width_chars = default_width_chars;
    QString m_text;
    QString m_value;
    ComboMapping m_mapping;

    QLineEdit* m_entry;
    QLabel* m_display;
    QToolButton* m_arrow;
    QFrame* m_dropdown;
    QListWidget* m_list;
};

} // namespace gu
