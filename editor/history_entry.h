#pragma once
// One entry of the rule table's history: a step back and a step forth, both addressing rows by
// position (never by identity), so that they stay valid after rows were deleted and made again.
// The change itself is already done when the entry is pushed, so the stack's first redo is skipped.

#include <QUndoCommand>

#include <functional>

namespace dovrel::editor {

class HistoryEntry : public QUndoCommand {
public:
    HistoryEntry(std::function<void()> back, std::function<void()> forth)
        : m_back(std::move(back)), m_forth(std::move(forth)) {}

    void undo() override { m_back(); }
    void redo() override {
        if (m_done) {
            m_done = false;
            return;
        }
        m_forth();
    }

private:
    std::function<void()> m_back;
    std::function<void()> m_forth;
    bool m_done = true;
};

} // namespace dovrel::editor
