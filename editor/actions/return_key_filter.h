#pragma once
// Return in the SQL query and the SMS text presses OK; Ctrl+Return and Shift+Return put a line
// break there instead.

#include <QObject>

#include <functional>

class QPlainTextEdit;

namespace dovrel::editor {

class ReturnKeyFilter : public QObject {
    Q_OBJECT
public:
    ReturnKeyFilter(QPlainTextEdit* field, std::function<void()> press_ok);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* m_field;
    std::function<void()> m_press_ok;
};

} // namespace dovrel::editor
