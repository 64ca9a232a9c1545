/*
 * Implements the DOVREL SOAP service on the SOAP framework. The constructor settles the first
 * outgoing identifier, from the reservation file when one is configured, and then declares the
 * Message and Statistics types and eight operations whose bodies call back into this object. The
 * operations and the relay entry points share the outgoing tracker, the incoming queue with its
 * monitors, the statistics and the identifier state; the entry points run inside
 * m_soap->serialized. sendMessage validates a message, books queue room with the services and
 * passes the request on with a confirmation key built from its identifier, which later
 * confirmations and cancellations use. take_over replays the main thread's record through the same
 * entry points.
 */
#include "web/dovrel/dovrel_soap_service.h"

#include "gsm/pdu/pdu_encode.h"
#include "runtime/tcl_values.h"
#include "runtime/text.h"

#include <atomic>
#include <memory>

namespace dovrel::web::dovrel_soap {

namespace {

using Args = std::vector<SoapValue>;

// HTML fragments passed as operation documentation to define_operation below.
const char* const get_statistics_doc =
    "Get Dovrel statistics.\n"
    "<P>Get a structure with information about current Dovrel service session.\n"
    "Both incoming and outgoing message counters since session start are available.\n"
    "The structure also contains current modem state and current length of\n"
    "outgoing message queue.</P>";
const char* const send_message_doc =
    "Send message.\n"
    "<P>Put the message into the outgoing message queue, wherefrom it is eventually sent.\n"
    "Queued message identifier is returned.</P>\n"
    "<P>The identifier is useful for isQueuedMessageSent() call</P>";
const char* const create_monitor_doc =
    "Create an object to monitor incoming messages.\n"
    "<P>Dovrel needs to know when an incoming message is not interesting to any\n"
    "SOAP client any more, and it's safe to forget it. Any client willing to\n"
    "handle incoming messages needs to allocate a <em>message monitor</em>.\n"
    "Then it may call getMessages(), and after the messages returned are\n"
    "to be forgot, confirmMessages().\n"
    "</P>";
const char* const get_messages_doc =
    "Get unseen incoming messages.\n"
    "<P><b>NOTE:</b> When client finishes work with the messages returned by this function,\n"
    "it must call confirmMessages(). Until this call getMessages() returns incoming messages\n"
    "starting from the same point in time.</P>";
const char* const confirm_messages_doc =
    "Confirm that <em>messageCount</em> of incoming messages may be discarded.\n"
    "<P> See <A HREF='#op_createMessageMonitor'>createMessageMonitor</A> for details\n"
    "about incoming message lifecycle.</P>\n";

// Booleans go out as the texts "true" and "false", which the operations declared boolean return.
SoapValue bool_text(bool value) { return value ? "true" : "false"; }

// Builds one Message record for getMessages: isFlash and recipient are always "false" and empty
// for incoming messages, and the other fields come from the queued message.
SoapValue message_record(const QueuedMessage& message) {
    SoapValue record = SoapValue::record();
    record.set("text", message.text);
    record.set("isFlash", "false");
    record.set("recipient", "");
    record.set("sender", message.sender);
    record.set("smsc", message.smsc);
    record.set("timeStamp", message.time_stamp);
    return record;
}

ServiceOptions service_options(const DovrelServiceSettings& settings) {
    ServiceOptions options;
    options.service = "DOVREL";
    options.description = "Dovrel SOAP service";
    options.htmlhead = "Dovrel SOAP service";
    options.author = settings.author;
    options.host = "%SELF%";
    options.datanamespace = "http://" + settings.namespace_host + "/dovrel/soap";
    return options;
}

} // namespace

// A function-local atomic, so instances constructed on different threads still get distinct
// epochs; the first call returns 1.
std::uint64_t DovrelSoapService::next_epoch() {
    static std::atomic<std::uint64_t> epoch{0};
    return ++epoch;
}

DovrelSoapService::DovrelSoapService(DovrelServiceSettings settings, service::WebServices services, std::uint64_t epoch,
                                     Clock clock)
    : m_services(std::move(services)),
      m_soap(std::make_shared<SoapService>(service_options(settings))),
      m_outgoing(epoch, settings.max_tracked_ids),
      m_incoming(settings.queue, std::move(clock)) {
    // With no id_file, m_outgoing keeps numbering from the epoch and identifiers are not kept
    // across restarts.
    if (!settings.id_file.empty()) {
        auto ids = IdReservation::open(settings.id_file);
        if (ids) {
            const std::uint64_t first = ids->reserved() + 1;
            // The next number after the reservation serves as both epoch and first identifier,
            // e.g. a file holding 5000 makes 5001 both.
            m_outgoing = OutgoingTracker(first, settings.max_tracked_ids, first);
            m_first_id = first;
            m_ids = std::move(*ids);
        } else {
            // Recorded instead of failing construction: the service still answers, but
            // send_message refuses every message while this is set.
            m_ids_error = ids.error();
        }
    }
    // Runs last, once m_outgoing, m_incoming and the identifier state are final, because the
    // bodies reach them through this pointer.
    declare();
}

// Removes monitors idle past the queue's limit and logs each one. Every monitor operation and each
// incoming message calls it first, so expiry is checked on each use.
void DovrelSoapService::expire_monitors() {
    for (auto id : m_incoming.expire_idle()) {
        m_services.log("SOAP", "Message monitor " + std::to_string(id) + " expired: not used for too long");
    }
}

// Each operation is given as name, return type and its description, parameters as name, type and
// description, documentation, and a body taking the parsed arguments.
void DovrelSoapService::declare() {
    // The bodies hold a plain pointer: this object owns the SoapService that holds them.
    auto* self = this;
    (void)m_soap->define_type("Message", {{"text", "string", "Message text (body)"},
                                          {"isFlash", "boolean", "Flash message flag"},
                                          {"recipient", "string", "Message destination: mobile number or computer name"},
                                          {"sender", "string", "Message source: mobile number"},
                                          {"smsc", "string", "Sender SMSC number"},
                                          {"timeStamp", "string", "Message creation date/time"}});
    (void)m_soap->define_type(
        "Statistics",
        {{"incomingMessageCount", "unsignedInt", "Incoming message count for current session"},
         {"outgoingMessageCount", "unsignedInt", "Outgoing message count for current session"},
         {"outgoingQueuedMessageCount", "unsignedInt", "How many messages are queue for sending"},
         {"isModemInitialized", "boolean", "Modem or phone is available, initialized and ready to work"}});

    (void)m_soap->define_operation({"getStatistics", "Statistics", "Dovrel statistics", {}, get_statistics_doc,
                                    [self](const Args&) -> Result<SoapValue> {
                                        // Answers with the figures that statistics_set has stored
                                        // for the session.
                                        return self->m_statistics.to_record();
                                    }});
    (void)m_soap->define_operation({"sendMessage", "unsignedInt", "queued message identifier",
                                    {{"message", "Message", "Message to send"}}, send_message_doc,
                                    [self](const Args& args) { return self->send_message(args.at(0)); }});
    (void)m_soap->define_operation({"isQueuedMessageSent", "boolean", "Message is sent",
                                    {{"queuedMessageId", "unsignedInt", "queued message identifier"}},
                                    "Test whether queued message was sent.",
                                    [self](const Args& args) -> Result<SoapValue> {
                                        // The raw identifier text goes to the tracker, which alone
                                        // decides the answer.
                                        return bool_text(self->m_outgoing.is_sent(args.at(0).text()));
                                    }});
    (void)m_soap->define_operation({"cancelQueuedMessage", "boolean", "Message was in queue and is now cancelled",
                                    {{"queuedMessageId", "unsignedInt", "queued message identifier"}},
                                    "Cancel queued message if it isn't sent yet.",
                                    [self](const Args& args) -> Result<SoapValue> {
                                        // When the tracker accepts the cancellation, it returns
                                        // the identifier. The main thread is then asked to cancel
                                        // the request whose callback is the Tcl list of kind and
                                        // confirmation key, the same pair send_message set as
                                        // ConfirmTarget.
                                        auto id = self->m_outgoing.cancel(args.at(0).text());
                                        if (!id) return bool_text(false);
                                        self->m_services.soap_cancel(
                                            "-callback", tcl::merge_list({kSoapConfirmKind, self->m_outgoing.confirm_key(*id)}));
                                        return bool_text(true);
                                    }});
    (void)m_soap->define_operation({"createMessageMonitor", "unsignedInt", "Newly-created message monitor ID", {},
                                    create_monitor_doc, [self](const Args&) -> Result<SoapValue> {
                                        // Monitor identifiers come from the queue's counter and go
                                        // out as text for the unsignedInt result.
                                        self->expire_monitors();
                                        return SoapValue(std::to_string(self->m_incoming.create_monitor()));
                                    }});
    (void)m_soap->define_operation({"deleteMessageMonitor", "boolean", "message monitor is deleted",
                                    {{"monitorID", "unsignedInt", "message monitor ID"}},
                                    "Delete incoming message monitor", [self](const Args& args) -> Result<SoapValue> {
                                        self->expire_monitors();
                                        return bool_text(self->m_incoming.delete_monitor(args.at(0).text()));
                                    }});
    (void)m_soap->define_operation({"getMessages", "Message()", "incoming messages since the last getMessages() call",
                                    {{"monitorID", "unsignedInt", "message monitor ID"}}, get_messages_doc,
                                    [self](const Args& args) -> Result<SoapValue> {
                                        self->expire_monitors();
                                        // An unknown monitor is a SOAP error. Reading moves
                                        // nothing, so repeated calls start from the same point
                                        // until confirmMessages advances it.
                                        auto messages = self->m_incoming.messages(args.at(0).text());
                                        if (!messages) return make_error(messages.error());
                                        // Each record is made while the reply is written, not all at once.
                                        auto taken = std::make_shared<const std::vector<QueuedMessage>>(std::move(*messages));
                                        // The shared vector is captured so that the generator can
                                        // still reach the messages after this body returns.
                                        return SoapValue::generated_list(taken->size(), [taken](size_t i) {
                                            return message_record((*taken)[i]);
                                        });
                                    }});
    (void)m_soap->define_operation({"confirmMessages", "boolean", "successfully confirmed",
                                    {{"monitorID", "unsignedInt", "message monitor ID"},
                                     {"messageCount", "unsignedInt", "number of messages to confirm"}},
                                    confirm_messages_doc, [self](const Args& args) -> Result<SoapValue> {
                                        self->expire_monitors();
                                        // Unlike getMessages, an unknown monitor answers false
                                        // rather than an error; a malformed or negative count is
                                        // an error.
                                        auto done = self->m_incoming.confirm(args.at(0).text(), args.at(1).text());
                                        if (!done) return make_error(done.error());
                                        return bool_text(*done);
                                    }});
}

// The checks run in order: identifier state, reservation, fields, flash flag, recipient, part
// count, queue room. Only after all of them is the request handed on and the identifier returned
// as text.
Result<SoapValue> DovrelSoapService::send_message(const SoapValue& message) {
    // An identifier that could not be recorded might be issued again after a restart.
    if (!m_ids_error.empty()) return make_error("message identifiers cannot be kept: " + m_ids_error);
    if (m_ids) {
        // Writes the file ahead only when the next identifier lies beyond it. For example,
        // reserved 5000 and last 5000 cover 5001 and write 6000 with the default block of 1000.
        if (auto covered = m_ids->cover(m_outgoing.last_id() + 1); !covered) {
            return make_error("message identifiers cannot be kept: " + covered.error());
        }
    }
    // The identifier is taken first, so that a confirmation cannot arrive before it is known;
    // a message refused below uses it up.
    const std::uint64_t id = m_outgoing.issue();
    // Only these three fields are required; smsc is read below but may be absent.
    for (const char* field : {"recipient", "text", "isFlash"}) {
        if (!message.is_record() || !message.has(field)) {
            return make_error(std::string("missing field \"") + field + "\" in message");
        }
    }
    // Checked here, not in the modem thread, so the client learns of it.
    auto flash = tcl::get_boolean(message.text_of("isFlash"));
    if (!flash) return make_error("isFlash: " + flash.error());
    if (!is_phone_number(message.text_of("recipient"))) {
        return make_error("recipient: not a phone number (digits with an optional leading \"+\")");
    }
    // The number of SMS parts the text needs, which is what reserve_waiting books against the
    // waiting limit.
    auto parts = gsm::pdu::part_count(message.text_of("text"));
    if (!parts) return make_error("text: " + parts.error());
    // Counted with what every other door queued, against the limit the mail server keeps: refused
    // before anything is written to the journal or passed on.
    auto reserved = m_services.reserve_waiting(*parts);
    // The reservation is moved into pass_outgoing along with the request.
    if (!reserved) {
        return make_error("too many messages waiting to be sent, try again later (the message needs " +
                          std::to_string(*parts) + " SMS parts)");
    }
    OutgoingRequest request = make_request(message.text_of("recipient"), message.text_of("text"));
    request.alert = *flash;
    // The callback pairs the SOAP kind with this identifier's confirmation key, the key
    // soap_confirm and cancelQueuedMessage later use with m_outgoing.
    request.callback = ConfirmTarget{kSoapConfirmKind, m_outgoing.confirm_key(id)};
    request.sca = message.text_of("smsc");
    m_services.pass_outgoing(std::move(request), std::move(reserved));
    return SoapValue(std::to_string(id));
}

// Called from the main thread's relay; the body runs under the service lock, so it never
// interleaves with operation bodies.
void DovrelSoapService::incoming_sms(const IncomingRecord& record) {
    m_soap->serialized([&] {
        m_services.log("SOAP", "Seeing " + record.to_dict());
        expire_monitors();
        // push refuses when no monitor exists, so with nobody listening the message is only
        // logged, not kept.
        if (!m_incoming.push(queued_message_from(record))) return;
        // The full-queue warning is logged once per run of drops and re-armed by the first push
        // that drops nothing.
        if (m_incoming.take_dropped() > 0) {
            if (!m_queue_full_logged) {
                m_services.log("SOAP", "Incoming message queue is full: the oldest messages are dropped for the monitors");
            }
            m_queue_full_logged = true;
        } else {
            m_queue_full_logged = false;
        }
    });
}

void DovrelSoapService::soap_confirm(const std::string& key, SendStatus status) {
    // Runs under the lock, so a status never lands in the middle of an isQueuedMessageSent or
    // cancelQueuedMessage body.
    m_soap->serialized([&] { (void)m_outgoing.confirm(key, status); });
}

void DovrelSoapService::soap_recovered(const std::vector<std::string>& keys) {
    m_soap->serialized([&] {
        for (const auto& key : keys) {
            // A key the tracker adopts needs nothing more. Without a reservation file, or once
            // identifiers are already refused, no further check is made.
            if (m_outgoing.adopt(key) || !m_ids || !m_ids_error.empty()) continue;
            // An earlier run issued this identifier, yet the reservation lets this one issue it again:
            // the file was damaged or replaced, and any number it holds is a guess.
            auto id = identifier_of_key(key);
            // Keys with no readable identifier, or one below this instance's first, agree with the
            // reservation. One at or above m_first_id shows that the file lies below what was
            // issued, e.g. first 5001 and a recovered key for 5200.
            if (!id || *id < m_first_id) continue;
            // Once set, this makes every later sendMessage fail.
            m_ids_error = "\"" + m_ids->path() + "\" lies below identifier " + std::to_string(*id) +
                          " of the outgoing journal";
            m_services.log("SOAP", "Message identifiers cannot be kept: " + m_ids_error);
        }
    });
}

void DovrelSoapService::statistics_set(const std::string& field, long long value) {
    // Stores one named figure for getStatistics under the service lock.
    m_soap->serialized([&] { m_statistics.set(field, value); });
}

// Recovered keys go first, so that the tracker has adopted them before their outcomes are applied
// through soap_confirm; the statistics follow.
void DovrelSoapService::take_over(const service::SoapHandover& handover) {
    soap_recovered(handover.recovered_keys);
    for (const auto& [key, status] : handover.outcomes) soap_confirm(key, status);
    for (const auto& [field, value] : handover.statistics) statistics_set(field, value);
}

} // namespace dovrel::web::dovrel_soap
