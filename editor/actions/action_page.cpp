#include "editor/actions/action_page.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace dovrel::editor {

namespace {

// Replaces a list's entries and keeps the text typed or shown in it.
void replace_entries(QComboBox* list, const std::vector<std::string>& names) {
    QSignalBlocker blocker(list);
    QString text = list->currentText();
    list->clear();
    for (const auto& name : names) list->addItem(QString::fromStdString(name));
    list->setCurrentIndex(-1);
    list->setEditText(text);
}

} // namespace

ActionPage::ActionPage(std::string code, InsertionMenu& menu, PageServices services, QWidget* parent)
    : QWidget(parent), m_code(std::move(code)), m_menu(menu), m_services(std::move(services)) {
    setObjectName(QString::fromStdString(m_code) + "Page");
}

void ActionPage::fill_lists(const std::vector<std::string>& variables, const std::vector<std::string>& marks) {
    for (QComboBox* list : m_variable_lists) replace_entries(list, variables);
    if (m_mark_list) replace_entries(m_mark_list, marks);
}

} // namespace dovrel::editor
