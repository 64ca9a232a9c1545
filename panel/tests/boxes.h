#pragma once
// Boxes and prompts answered without a modal loop: every message box is answered with OK and
// recorded; the password prompt takes its answers from a list.

#include "widgets/message_box.h"

#include <QStringList>
#include <QWidget>

namespace dovrel::panel::fakes {

// Queues enough answers that no box of a test opens.
inline void answer_every_box() {
    gu::MessageBox::clear();
    for (int i = 0; i < 64; ++i) gu::MessageBox::set_next_answer(QMessageBox::Ok);
}

// The boxes shown so far as "title | text".
inline QStringList shown_boxes() {
    QStringList boxes;
    for (const auto& box : gu::MessageBox::shown()) boxes << box.title + QStringLiteral(" | ") + box.text;
    return boxes;
}

struct PromptAnswers {
    QStringList passwords;  // what is typed at each prompt, in order ("" = Escape)
    int prompts = 0;
    QString operator()(QWidget*, const QString&) {
        ++prompts;
        return passwords.isEmpty() ? QString() : passwords.takeFirst();
    }
};

} // namespace dovrel::panel::fakes
