#pragma once
// The middle of an action dialog: the fields of one action type, each bound to its "edit:" key,
// and the few helpers of the type (lists filled when the dialog opens, the SQL connection field).
// The pages are built by the functions of pages.h.

#include "editor/actions/field_binding.h"
#include "widgets/combo_box.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;

namespace dovrel::editor {

class InsertionMenu;

// What a page may ask of its surroundings; tests replace them.
struct PageServices {
    // The database connection prompt: the completed connection string, or nothing (cancelled, failed).
    std::function<std::optional<std::string>(QWidget* parent)> connect_database;
    // The save dialog of the Store page (gu::FileDialog): the chosen path, or an empty text.
    std::function<QString(QWidget* parent, const QString& start_folder)> choose_save_file;
};

class ActionPage : public QWidget {
    Q_OBJECT
public:
    ActionPage(std::string code, InsertionMenu& menu, PageServices services, QWidget* parent = nullptr);

    const std::string& code() const { return m_code; }
    InsertionMenu& menu() { return m_menu; }
    const PageServices& services() const { return m_services; }

    std::vector<FieldBinding>& bindings() { return m_bindings; }
    template <typename Field>
    Field* bind(const std::string& name, Field* field) {
        m_bindings.emplace_back("edit:" + name, field);
        if (!m_first_field) m_first_field = field;
        return field;
    }

    // Lists that show the offered variables, or the marks of the table, when the dialog opens.
    void add_variable_list(gu::ComboBox* list) { m_variable_lists.push_back(list); }
    void set_mark_list(gu::ComboBox* list) { m_mark_list = list; }
    void fill_lists(const std::vector<std::string>& variables, const std::vector<std::string>& marks);

    // The SQL page's file-wide connection string field (not a key of the record).
    void set_connection_field(QLineEdit* field) { m_connection_field = field; }
    QLineEdit* connection_field() const { return m_connection_field; }

    QWidget* first_field() const { return m_first_field; }

Q_SIGNALS:
    // Return in a text field that presses OK.
    void ok_requested();

private:
    std::string m_code;
    InsertionMenu& m_menu;
    PageServices m_services;
    std::vector<FieldBinding> m_bindings;
    std::vector<gu::ComboBox*> m_variable_lists;
    gu::ComboBox* m_mark_list = nullptr;
    QLineEdit* m_connection_field = nullptr;
    QWidget* m_first_field = nullptr;
};

} // namespace dovrel::editor
