#pragma once
// The questions and messages of the file commands, behind one interface so that tests answer them
// without a modal loop. QtEditorPrompts shows the real boxes and file dialogs.

#include <string>

class QWidget;

namespace dovrel::editor {

class EditorPrompts {
public:
    enum class Answer { yes, no, cancel };

    virtual ~EditorPrompts() = default;
    // A warning box with Yes, No and Cancel.
    virtual Answer ask_yes_no_cancel(const std::string& title, const std::string& text) = 0;
    // An error box with OK.
    virtual void show_error(const std::string& title, const std::string& text) = 0;
    // The chosen rule file, "" when cancelled; the dialogs start in folder.
    virtual std::string choose_file_to_open(const std::string& folder) = 0;
    virtual std::string choose_file_to_save(const std::string& folder) = 0;
};

class QtEditorPrompts : public EditorPrompts {
public:
    explicit QtEditorPrompts(QWidget* parent) : m_parent(parent) {}
    Answer ask_yes_no_cancel(const std::string& title, const std::string& text) override;
    void show_error(const std::string& title, const std::string& text) override;
    std::string choose_file_to_open(const std::string& folder) override;
    std::string choose_file_to_save(const std::string& folder) override;

private:
    QWidget* m_parent;
};

} // namespace dovrel::editor
