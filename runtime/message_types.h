#pragma once
// The records that travel between the service's threads: an incoming message and an outgoing
// message request. Both have a Tcl list form, which plugins, the IPC commands and the log see.

#include "runtime/result.h"
#include "runtime/tcl_values.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovrel {

// An incoming message: a dictionary whose keys keep their order (text, peer, timestamp, smsc first;
// modem records add type, raw, assemble, msgid, uh, id, parts).
class IncomingRecord {
public:
    IncomingRecord() = default;
    explicit IncomingRecord(tcl::DictEntries fields) : m_fields(std::move(fields)) {}

    // The value of key, or "" when absent.
    std::string get(std::string_view key) const;
    bool has(std::string_view key) const;
    // Replaces the value in place, or appends the key.
    void set(std::string_view key, std::string value);

    const tcl::DictEntries& fields() const { return m_fields; }
    std::string to_dict() const { return tcl::merge_dict(m_fields); }
    static Result<IncomingRecord> from_dict(std::string_view dict);

    // The incoming journal's records that hold this message (one per part) until its rule run has
    // ended; not part of the dictionary, so no plugin, rule or client sees them.
    const std::vector<std::string>& journal_entries() const { return m_journal_entries; }
    void set_journal_entries(std::vector<std::string> entries) { m_journal_entries = std::move(entries); }

private:
    tcl::DictEntries m_fields;
    std::vector<std::string> m_journal_entries;
};

// Who is told the outcome of a send besides the spools: a known target kind and its key,
// never a script (for example kind "soap" with the SOAP message id).
struct ConfirmTarget {
    std::string kind;
    std::string key;
    bool operator==(const ConfirmTarget&) const = default;
};

// The confirmation target of a message a SOAP client queued; its key is "<epoch>:<identifier>".
inline constexpr const char* kSoapConfirmKind = "soap";

// The confirmation targets this program knows; anything else in a request is refused.
bool is_known_confirm_kind(std::string_view kind);

// An outgoing message request: recipient, text and options.
struct OutgoingRequest {
    std::string recipient;
    std::string text;
    bool alert = false;                     // -alert: flash message
    std::string sca;                        // -sca: SMS centre; empty = the modem's own
    std::optional<std::string> dbid;        // -dbid: key of a spool table row
    std::optional<std::string> filename;    // -filename: path of a spool file
    std::optional<ConfirmTarget> callback;  // -callback: a confirmation target
    tcl::DictEntries other_options;         // further encoder options, in the order given
    // The outgoing journal's record that holds the request until it is confirmed; empty when its
    // source keeps it (spool row, spool file) or none was written. Not part of the list form.
    std::string journal_entry;
    // The journal was asked for a record (written or not): it is not asked again as the request
    // travels on, so a failure to write is said once per message. Not part of the list form.
    bool journal_tried = false;
    // Handed over by the spool table itself, whose row keeps the message: a port without a working
    // modem may give it back to the table. Not part of the list form, so no other door can claim it.
    bool table_row = false;

    // The list form: recipient text ?-option value ...?; the callback as a two-element list.
    std::string to_list() const;
    // Reads the list form; unknown options are kept in other_options. A non-boolean -alert is an error.
    static Result<OutgoingRequest> from_list(std::string_view list);
};

// A request with no options.
inline OutgoingRequest make_request(std::string recipient, std::string text) {
    OutgoingRequest request;
    request.recipient = std::move(recipient);
    request.text = std::move(text);
    return request;
}

// Whether a request's recipient names anyone: the encoder skips blanks, "(", ")", "-" and ",", so a
// recipient without a digit would reach the modem as an empty address. Every door's request passes
// the COMM thread's check with this before it is queued.
bool names_a_recipient(std::string_view recipient);

// The outcome of one send: 0 sent, 1 failed.
enum class SendStatus { Sent = 0, Failed = 1 };

} // namespace dovrel
