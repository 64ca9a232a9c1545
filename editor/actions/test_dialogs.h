#pragma once
// "Fake incoming SMS" and "Send message now": the editor's Service menu entries that hand a running
// desktop service a made-up incoming message, or one SMS to send, over its IPC server.
//
//   TestDialogContext context{panel.selected_type() == 0, panel.selected_port_name(), check_password,
//                             window->windowTitle()};
//   cm_testrun(window, context, m_test_values);

#include <QString>

#include <functional>
#include <string>

class QWidget;

namespace dovrel::editor {

struct TestDialogContext {
    bool desktop_type = false; // the selected run-as type is the desktop process (0)
    std::string port_name;     // "COM3": the service's IPC server is "dovrel." + port name
    // The port's service password check; it shows its own message when it refuses. Unset: accepted.
    std::function<bool()> password_check;
    QString main_title; // the title of the error box (gu::MessageBox, which tests answer)
    // F1 in the dialogs; unset: nothing.
    std::function<void(const QString& topic)> help;
};

// The last values typed into the dialogs, kept by the caller for the editor's whole run.
struct TestDialogValues {
    std::string testsrc, testmsg;       // Fake incoming SMS: sender, message
    std::string testdst, testmsgout;    // Send message now: recipient, message
};

inline constexpr const char* kServiceNotRunning = "Service must be started in the Desktop mode!";

// Both return once the dialog is closed; a failed send is ignored, as the service may have ended.
void cm_testrun(QWidget* parent, const TestDialogContext& context, TestDialogValues& values);
void cm_testout(QWidget* parent, const TestDialogContext& context, TestDialogValues& values);

} // namespace dovrel::editor
