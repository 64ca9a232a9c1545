#pragma once
// The SMS-level operations on an open modem channel: initialise it, find its storages, list, decode
// and delete received messages, and send the parts of an outgoing message the way the model needs.
//
// PDUs are opaque hex here: the caller supplies the decoder (listing) and the encoder (sending), so
// this layer depends on no codec. One ModemOps serves one port for the life of its thread; it keeps
// what must survive a reopening of the port (a PIN the SIM refused).

#include "gsm/at/at_engine.h"
#include "gsm/modem/send_strategy.h"
#include "runtime/log_sink.h"
#include "runtime/message_types.h"
#include "runtime/result.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QIODevice;

namespace dovrel::gsm {

struct ModemIdentity {
    std::string manufacturer = "Unknown";
    std::string model;
    std::string revision;
};

// Decodes one listed PDU; unread = listed as received unread (the SMSC field is then certain).
using PduDecoder = std::function<Result<IncomingRecord>(const std::string& hex_pdu, bool unread)>;
// Encodes the outgoing message into its parts: hex PDUs, each with its SMSC field.
using PduEncoder = std::function<Result<std::vector<std::string>>()>;

// What one storage's listing gave: the decoded messages (each with id "<storage>,<index>") and the
// indexes to delete afterwards, good and bad messages alike, in listing order.
struct StorageListing {
    std::vector<IncomingRecord> records;
    std::vector<int> to_delete;
};

// Makes one storage's listed messages durable before they are deleted from it (keep, with the
// listing state), and drops that again for a message whose delete was never written (forget): it
// stays on the SIM and is listed again. keep takes out of records what it did not make durable:
// those stay on the SIM and are not handed on; its error says why (logged), or it succeeds.
struct ListingKeeper {
    std::function<Status(std::vector<IncomingRecord>& records, int state)> keep;
    std::function<void(const IncomingRecord& record)> forget;
};

class ModemOps {
public:
    // hook_log takes the link's topics in lower case ("error"); service_log takes service topics
    // ("STATUS"). The engine logs "input"/"output" through its own sink.
    ModemOps(AtEngine& engine, PduDecoder decoder, LogFn hook_log, LogFn service_log);

    // Reads the channel from now on, before any command: what the modem hands over while the port
    // settles (a +CMT) reaches the handler at once. acquire() then goes on with this channel.
    void listen(QIODevice* channel, AtEngine::UnsolicitedHandler handler, const std::string& mode);

    // Sets up the line and initialises the modem. Fails when the line parameters cannot be applied
    // or the modem does not answer a plain AT.
    Result<ModemIdentity> acquire(QIODevice* channel, AtEngine::UnsolicitedHandler handler,
                                  const std::string& mode, const std::string& pin,
                                  const std::vector<std::string>& inits);
    const ModemIdentity& identity() const { return m_identity; }

    // Storage names from AT+CPMS=?, sorted, without duplicates.
    Result<std::vector<std::string>> storages(bool readable_only);
    // Selects the storage and lists it in state (0 unread, 1 read).
    Result<StorageListing> readsms(const std::string& storage, int state);
    // The messages of every readable storage except "BM", storage by storage; with del, each listed
    // message is deleted after its storage's listing.
    Result<std::vector<IncomingRecord>> all_msgs(bool del, int state);
    Result<std::vector<IncomingRecord>> all_read(bool del) { return all_msgs(del, 1); }
    Result<std::vector<IncomingRecord>> all_unread(bool del) { return all_msgs(del, 0); }

    // Sends every part the encoder makes; stops at the first part that fails all its tries, or at
    // once when the modem answered nothing at all (the engine's went_silent() then tells).
    Status sendsms(const PduEncoder& encode);

    void set_listing_keeper(ListingKeeper keeper) { m_keeper = std::move(keeper); }

    // A configuration change allows the PIN to be tried again.
    void forget_refused_pin() { m_refused_pin.reset(); }

private:
    void enter_pin(const std::string& pin);
    Status send_part(const std::string& pdu, int length);
    Status send_at_once(const std::string& pdu, int length);
    Status send_with_prompt(const std::string& first, const std::string& second, int length);

    AtEngine& m_engine;
    PduDecoder m_decoder;
    LogFn m_hook_log;
    LogFn m_service_log;
    ModemIdentity m_identity;
    std::optional<std::string> m_refused_pin;
    ListingKeeper m_keeper;
};

} // namespace dovrel::gsm
