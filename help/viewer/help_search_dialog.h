#pragma once
// "Search Help for": the search text with "Match case" and "Regular expression"; Find is enabled
// only for a non-empty text that, with "Regular expression" on, is a valid expression (checked when
// either changes). Escape cancels, Return finds; both hide the dialog, which is kept for the next
// search.

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace dovrel::help {

class HelpSearchDialog : public QDialog {
    Q_OBJECT
public:
    explicit HelpSearchDialog(QWidget* parent);

    // Shows the dialog with the whole text selected, 50 pixels right of and below the parent's corner.
    void open_for_search();

    QLineEdit* text_entry() const { return m_text; }
    QCheckBox* match_case_box() const { return m_match_case; }
    QCheckBox* regular_expression_box() const { return m_regular_expression; }
    QPushButton* find_button() const { return m_find; }

Q_SIGNALS:
    void find_requested(const QString& text, bool match_case, bool regular_expression);

private:
    void update_find();

    QLineEdit* m_text;
    QCheckBox* m_match_case;
    QCheckBox* m_regular_expression;
    QPushButton* m_find;
};

} // namespace dovrel::help
