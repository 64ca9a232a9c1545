#include "service/hosts/desktop_commands.h"

#include "runtime/tcl_values.h"

namespace dovrel::service {

using platform::IpcCommand;
using platform::IpcReply;

namespace {

using Words = std::vector<std::string>;

constexpr const char* kStopping = "the service is stopping";

// "push_sms recipient text ?-option value ...?" as the send utility writes it.
Result<OutgoingRequest> push_command(const std::string& command) {
    auto words = tcl::split_list(command);
    if (!words) return make_error(words.error());
    if (words->empty() || (*words)[0] != "push_sms") return make_error("invalid command name \"" + command + "\"");
    words->erase(words->begin());
    return OutgoingRequest::from_list(tcl::merge_list(*words));
}

} // namespace

std::vector<IpcCommand> desktop_service_commands(ServiceCore& core, std::function<void()> stop) {
    std::vector<IpcCommand> commands;
    // Served inside the wait for the rules too: queued behind the configuration in progress, as the
    // re-read signal is, and answered once it has run.
    commands.push_back({"PleaseRereadConfig", 0, 0, [&core](const Words&, const IpcReply& reply) {
                            core.request_reread([reply](Status status) {
                                if (status) reply.result("");
                                else reply.error(status.error());
                            });
                        }});
    commands.push_back({"StopService", 0, 0, [stop](const Words&, const IpcReply& reply) {
                            reply.result("");
                            stop();
                        }});
    // Once the stop has begun nothing new is taken: the sender is told so.
    commands.push_back({"::pass_incoming", 1, 1, [&core](const Words& words, const IpcReply& reply) {
                            if (core.shutting_down()) return reply.error(kStopping);
                            auto record = IncomingRecord::from_dict(words[1]);
                            if (!record) return reply.error(record.error());
                            core.pass_incoming(*record);
                            reply.result("");
                        }});
    commands.push_back({"::pass_outgoing", 1, 1, [&core](const Words& words, const IpcReply& reply) {
                            if (core.shutting_down()) return reply.error(kStopping);
                            auto request = OutgoingRequest::from_list(words[1]);
                            if (!request) return reply.error(request.error());
                            core.pass_outgoing(*request);
                            reply.result("");
                        }});
    // The send utility: the DB thread queues the message, and only then is the sender answered.
    commands.push_back({"thread::send", 2, 2, [&core](const Words& words, const IpcReply& reply) {
                            if (words[1] != "$thrdDb") return reply.error("unknown thread \"" + words[1] + "\"");
                            auto request = push_command(words[2]);
                            if (!request) return reply.error(request.error());
                            core.queue_through_db(*request, [reply](Status status) {
                                if (status) reply.result("");
                                else reply.error(status.error());
                            });
                        }});
    return commands;
}

} // namespace dovrel::service
