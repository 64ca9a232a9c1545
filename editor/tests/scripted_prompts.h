#pragma once
// Prompts answered from queues the test fills; every question and message is recorded.

#include "editor/editor_prompts.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace dovrel::editor::test {

class ScriptedPrompts : public EditorPrompts {
public:
    Answer ask_yes_no_cancel(const std::string& title, const std::string& text) override {
        questions.push_back(title + "|" + text);
        return take(answers, Answer::cancel);
    }
    void show_error(const std::string& title, const std::string& text) override {
        errors.push_back(title + "|" + text);
    }
    std::string choose_file_to_open(const std::string& folder) override {
        dialog_folders.push_back(folder);
        if (while_choosing) while_choosing();
        return take(files_to_open, std::string());
    }
    std::string choose_file_to_save(const std::string& folder) override {
        dialog_folders.push_back(folder);
        return take(files_to_save, std::string());
    }

    // Runs while the open dialog is up (what happens meanwhile: a file handed over).
    std::function<void()> while_choosing;
    std::deque<Answer> answers;
    std::deque<std::string> files_to_open;
    std::deque<std::string> files_to_save;
    std::vector<std::string> questions;
    std::vector<std::string> errors;
    std::vector<std::string> dialog_folders;

private:
    template <typename T>
    static T take(std::deque<T>& queue, T fallback) {
        if (queue.empty()) return fallback;
        T value = queue.front();
        queue.pop_front();
        return value;
    }
};

} // namespace dovrel::editor::test
