/*
 * Builds the part of an action page that every type shares. It names the page after its type code
 * and, when the dialog opens, refills the registered variable lists and the optional mark list
 * with the offered names.
 */
#include "editor/actions/action_page.h"

#include "widgets/combo_box.h"

namespace dovrel::editor {

namespace {

void replace_entries(gu::ComboBox* list, const std::vector<std::string>& names) {
    QStringList rows;
    for (const auto& name : names) rows << QString::fromStdString(name);
    list->set_items(rows);
}

} // namespace

ActionPage::ActionPage(std::string code, InsertionMenu& menu, PageServices services, QWidget* parent)
    : QWidget(parent), m_code(std::move(code)), m_menu(menu), m_services(std::move(services)) {
    // The object name is the type code plus "Page", so code "sql" gives "sqlPage".
    setObjectName(QString::fromStdString(m_code) + "Page");
}

void ActionPage::fill_lists(const std::vector<std::string>& variables, const std::vector<std::string>& marks) {
    for (gu::ComboBox* list : m_variable_lists) replace_entries(list, variables);
    if (m_mark_list) replace_entries(m_mark_list, marks);
}

} // namespace dovrel::editor
