#pragma once
// F1 in any window of the editor, modal dialogs included. The window-wide F1 key does not reach a
// window that a modal dialog blocks (the settings dialog, message boxes), so F1 pressed there is
// taken here, at the application, and asks for the help of the widget that got it (the focused one).

#include <QObject>

#include <functional>

class QWidget;

namespace dovrel::editor {

class HelpKeyFilter : public QObject {
public:
    HelpKeyFilter(std::function<void(QWidget* focused)> help, QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(QWidget*)> m_help;
};

} // namespace dovrel::editor
