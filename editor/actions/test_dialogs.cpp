#include "editor/actions/test_dialogs.h"

#include "editor/actions/test_commands.h"
#include "editor/actions/test_message_dialog.h"
#include "platform/ipc_client.h"

#include "widgets/centring.h"
#include "widgets/message_box.h"

namespace dovrel::editor {

namespace {

const char* const k_fake_header =
    "When you type in a message, the service will handle it\n"
    "as if it were a real incoming message from your phone. Thus you\n"
    "can test your .dvr file without even plugging the phone to your PC.\n"
    "\n"
    "This feature has nothing to do with real phone or real messages:\n"
    "it just imitates message reception. Notice however, that all actions\n"
    "affecting databases, text files, programs etc. will be run, just as\n"
    "for real messages.  ";

// Steps 1 to 3 of opening either dialog: the desktop type, the password, a running service.
bool may_open(QWidget* parent, const TestDialogContext& context) {
    if (!context.desktop_type) return false;
    if (context.password_check && !context.password_check()) return false;
    if (platform::ipc_server_exists(desktop_service_server(context.port_name))) return true;
    gu::MessageBox::critical(parent, context.main_title, kServiceNotRunning);
    return false;
}

// Shows the dialog; on OK keeps the values and sends what make_command builds from them.
void run_dialog(QWidget* parent, const TestDialogContext& context, const TestMessageDialog::Texts& texts,
                std::string& first, std::string& second,
                const std::function<std::string(const std::string&, const std::string&)>& make_command) {
    TestMessageDialog dialog(texts, first, second, parent);
    dialog.setObjectName(texts.help_topic == "testing" ? "trun" : "tout"); // the help key maps these to topics
    dialog.setWindowModality(Qt::ApplicationModal);
    gu::two_center(&dialog, parent);
    if (context.help) QObject::connect(&dialog, &TestMessageDialog::help_requested, context.help);
    const bool ok = dialog.exec() == QDialog::Accepted;
    // What was typed is offered again next time, whether it was sent or not.
    first = dialog.first();
    second = dialog.second();
    if (!ok) return;
    // Not waited for, and a failure is ignored: the service may have ended meanwhile.
    (void)platform::ipc_post(desktop_service_server(context.port_name), make_command(first, second));
}

} // namespace

void cm_testrun(QWidget* parent, const TestDialogContext& context, TestDialogValues& values) {
    if (!may_open(parent, context)) return;
    run_dialog(parent, context, {"Fake incoming SMS", k_fake_header, "Sender (phone): ", "Message: ", "testing"},
               values.testsrc, values.testmsg, [](const std::string& sender, const std::string& message) {
                   return fake_incoming_command(sender, message, test_timestamp_now());
               });
}

void cm_testout(QWidget* parent, const TestDialogContext& context, TestDialogValues& values) {
    if (!may_open(parent, context)) return;
    run_dialog(parent, context,
               {"Send message now", "Type in a message to send it out with current connection.", "Recipient (phone): ",
                "Message: ", "contents"},
               values.testdst, values.testmsgout, send_now_command);
}

} // namespace dovrel::editor
