#pragma once
// The menu that puts variable references and expression templates into a field. A field given the
// menu posts it on the release of the right mouse button (at the click, after moving the insertion
// cursor there), on the Menu key and on Shift+F10 (5 pixels right of and below the cursor).
// The entries are built each time the menu opens, from the variables offered at that moment.

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace dovrel::editor {

class InsertionMenu : public QObject {
    Q_OBJECT
public:
    enum Part { vars = 1, expr = 2, arith = 4 };

    explicit InsertionMenu(QObject* parent = nullptr);
    ~InsertionMenu() override;

    // The names the "vars" part lists.
    void set_variables(std::vector<std::string> names) { m_variables = std::move(names); }
    const std::vector<std::string>& variables() const { return m_variables; }

    // Gives a line edit, a text field or an editable combo box the menu with the given parts.
    void enable(QWidget* field, int parts = vars);

    // Builds the menu for a field (also what a test or benchmark inspects); it lives until the next build.
    QMenu* build(QWidget* field);
    // Posts the menu for the field at a global position; returns when it is closed.
    void post(QWidget* field, const QPoint& global_pos);
    // Where the keyboard posts the menu: 5 pixels right of and below the insertion cursor.
    static QPoint keyboard_position(QWidget* field);
    // Deletes the field's selection and inserts the text at its insertion cursor.
    static void insert_text(QWidget* field, const QString& text);

    // The templates of the two cascades, exactly as labelled and inserted (a separator is "").
    static const std::vector<QString>& expression_templates();
    static const std::vector<QString>& arithmetic_templates();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* field_of(QObject* watched) const;

    std::vector<std::string> m_variables;
    std::vector<std::pair<QPointer<QWidget>, int>> m_fields;
    std::unique_ptr<QMenu> m_menu;
};

} // namespace dovrel::editor
