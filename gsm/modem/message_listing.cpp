// Listing, decoding and deleting the messages in the modem's storages.

#include "gsm/modem/modem_ops.h"

#include "gsm/modem/reply_parsers.h"

#include <set>

namespace dovrel::gsm {

Result<StorageListing> ModemOps::readsms(const std::string& storage, int state) {
    const std::string quoted = "\"" + storage + "\"";
    if (!m_engine.atcmd("+CPMS=" + quoted + "," + quoted).ok()) {
        auto once = m_engine.atcmd("+CPMS=" + quoted);
        if (!once.ok()) {
            return make_error(once.message());
        }
    }
    auto listed = m_engine.atcmd("+CMGL=" + std::to_string(state), m_engine.timings().list_timeout_ms);
    if (!listed.ok() && !listed.timed_out()) {
        return make_error(listed.message());
    }
    if (listed.timed_out()) {
        // Keep the whole messages that did arrive: the modem has marked them read, so a later
        // listing of unread messages would never show them again.
        m_hook_log("error", "Listing of " + storage + " cut short (" + listed.message() + "), keeping what arrived");
    }
    CmglList list = parse_cmgl_list(listed.lines());
    for (const auto& skipped : list.skipped) {
        m_hook_log("error", "Listing of " + storage + ": skipped " + skipped);
    }
    StorageListing out;
    for (const auto& entry : list.entries) {
        const std::string id = storage + "," + std::to_string(entry.index);
        out.to_delete.push_back(entry.index);
        auto record = m_decoder(entry.pdu, state == 0);
        if (!record) {
            // One broken PDU must not hold back the others, nor stay to block every later poll.
            m_hook_log("error", "Undecodable PDU " + id + " dropped: " + entry.pdu + " (" + record.error() + ")");
            continue;
        }
        record->set("id", id);
        out.records.push_back(std::move(*record));
    }
    return out;
}

Result<std::vector<IncomingRecord>> ModemOps::all_msgs(bool del, int state) {
    auto names = storages(true);
    if (!names) {
        return Error{names.error()};
    }
    std::vector<IncomingRecord> all;
    for (const auto& storage : *names) {
        if (storage == "BM") {
            continue;  // cell broadcasts are no SMS to us
        }
        if (m_engine.port_failed() || m_engine.stopped()) {
            break;  // what was listed so far is returned; the caller reopens the port or ends
        }
        auto listing = readsms(storage, state);
        if (!listing) {
            continue;
        }
        // A message whose delete was never written (the link was stopped meanwhile) stays on the
        // SIM and is not handed on: the next start receives it, once.
        std::set<std::string> kept;
        if (del) {
            // Durable before the SIM lets go of them: what the keeper could not make durable stays
            // on the SIM, neither deleted nor handed on.
            std::set<std::string> left;
            if (m_keeper.keep) {
                for (const auto& record : listing->records) left.insert(record.get("id"));
                if (auto held = m_keeper.keep(listing->records, state); !held) {
                    m_hook_log("error", "Listed messages of " + storage + " not journaled: " + held.error() +
                                            "; they stay on the SIM");
                }
                for (const auto& record : listing->records) left.erase(record.get("id"));
            }
            for (int index : listing->to_delete) {
                if (left.contains(storage + "," + std::to_string(index))) continue;
                if (m_engine.atcmd("+CMGD=" + std::to_string(index)).not_sent()) {
                    kept.insert(storage + "," + std::to_string(index));
                }
            }
        }
        for (auto& record : listing->records) {
            if (!kept.contains(record.get("id"))) {
                all.push_back(std::move(record));
            } else if (m_keeper.forget) {
                m_keeper.forget(record);
            }
        }
    }
    return all;
}

} // namespace dovrel::gsm
