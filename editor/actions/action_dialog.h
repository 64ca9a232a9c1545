#pragma once
// The dialog common to every action type: icon, description, condition section (not shown for a
// mark), the type's page, the "no further actions" flag, OK, Cancel and Help.

#include "editor/actions/action_edit_state.h"
#include "editor/actions/action_editor.h"
#include "editor/actions/field_binding.h"
#include "runtime/result.h"

#include <QDialog>

#include <memory>
#include <vector>

class QGroupBox;

namespace gu {
class ComboBox;
}

namespace dovrel::editor {

class ActionPage;
class InsertionMenu;

class ActionDialog : public QDialog {
    Q_OBJECT
public:
    // An unknown type code makes no dialog: use create().
    static std::unique_ptr<ActionDialog> create(const std::string& code, QWidget* parent,
                                                const ActionDialogHooks& hooks = {});
    ~ActionDialog() override;

    // Fills the lists and the fields from the request (loading the record, defaults for empty fields).
    Status load(const ActionEditRequest& request);
    // The record and connection string as OK makes them from the fields as they stand.
    ActionEditResult read_back() const;

    ActionPage& page() { return *m_page; }
    InsertionMenu& insertion_menu() { return *m_menu; }
    QString help_topic() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    ActionDialog(const std::string& code, QWidget* parent, const ActionDialogHooks& hooks);
    QGroupBox* build_condition_section();

    std::string m_code;
    ActionDialogHooks m_hooks;
    InsertionMenu* m_menu = nullptr;
    ActionPage* m_page = nullptr;
    gu::ComboBox* m_condition_variable = nullptr;
    std::vector<FieldBinding> m_common;
    ActionEditState m_loaded;
    std::string m_connection;
};

} // namespace dovrel::editor
