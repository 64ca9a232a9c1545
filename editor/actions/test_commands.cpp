/*
 * Builds the service name and the Tcl command strings that the test dialogs send, quoting each
 * part through Tcl's list rules.
 */
#include "editor/actions/test_commands.h"

#include "runtime/tcl_values.h"

#include <QDateTime>

namespace dovrel::editor {

std::string desktop_service_server(const std::string& port_name) { return "dovrel." + port_name; }

std::string test_timestamp_now() {
    // Month, day, hour, minute and second are zero-padded to two digits, and the hour runs from 00
    // to 23.
    return QDateTime::currentDateTime().toString("yyyy/MM/dd HH:mm:ss").toStdString();
}

std::string fake_incoming_command(const std::string& sender, const std::string& message, const std::string& timestamp) {
    const std::string record =
        tcl::merge_dict({{"text", message}, {"peer", sender}, {"timestamp", timestamp}, {"smsc", "0000000000"}});
    return tcl::merge_list({"::pass_incoming", record});
}

std::string send_now_command(const std::string& recipient, const std::string& message) {
    // The recipient and the message travel as one two-element list, which is the single argument
    // of ::pass_outgoing.
    return tcl::merge_list({"::pass_outgoing", tcl::merge_list({recipient, message})});
}

} // namespace dovrel::editor
