/*
 * Stores each accepted outgoing request as its own record in a journal folder and reads back the
 * records left unfinished at start. keep writes a copy of the request and returns the request
 * carrying the record's path, which done later removes. recover parses every record, renames
 * unreadable ones with a ".damaged" suffix, and hands back the rest with their paths. A callback
 * is stored and kept only for a SOAP confirmation target.
 */
#include "bus/outgoing_journal.h"

#include <cstdio>

namespace dovrel::service {

namespace {

constexpr const char* kRequestKey = "request";

// A SOAP identifier never repeats on a port, restarts included, so its client can still ask about
// the message after a restart: the record keeps it. Any other target lives in this process only.
bool target_outlives_the_process(const OutgoingRequest& request) {
    return request.callback && request.callback->kind == kSoapConfirmKind;
}

void log_set_aside(const LogFn& log, const std::string& path, const std::string& why) {
    log("MISC", "Journal record set aside: " + path + " (" + why + ")");
}

} // namespace

OutgoingJournal::OutgoingJournal(std::string dir, LogFn log)
    : m_folder(std::move(dir)), m_log(log ? std::move(log) : null_log()) {}

OutgoingRequest OutgoingJournal::keep(OutgoingRequest request) const {
    // Requests from a spool row (dbid) or spool file (filename) are skipped, as are requests that
    // already have a record or were tried before.
    if (request.journal_tried || !request.journal_entry.empty() || request.dbid || request.filename) return request;
    // Marked as tried before the write, so a failed write is not attempted again and is logged
    // only once.
    request.journal_tried = true;
    OutgoingRequest stored = request;
    // Only the stored copy loses its callback; the returned request keeps it for this process.
    if (!target_outlives_the_process(stored)) stored.callback.reset();
    auto written = m_folder.write({{kRequestKey, stored.to_list()}});
    if (!written) {
        m_log("MISC", "Outgoing journal not written (" + written.error() + "): message to " + request.recipient +
                          " kept in memory only");
        return request;
    }
    request.journal_entry = std::move(*written);
    return request;
}

std::vector<OutgoingRequest> OutgoingJournal::recover() const {
    std::vector<OutgoingRequest> requests;
    auto set_aside = [this](const std::string& path, const std::string& why) { log_set_aside(m_log, path, why); };
    for (auto& entry : m_folder.recover(set_aside)) {
        std::string list;
        for (const auto& [key, value] : entry.fields) {
            // If "request" appears twice, the last value wins.
            if (key == kRequestKey) list = value;
        }
        auto request = OutgoingRequest::from_list(list);
        // An empty list counts as damaged even when it parses, reported as "no request".
        if (!request || list.empty()) {
            const std::string aside = entry.path + ".damaged";
            // When the rename fails the record stays in place unlogged, but it is still skipped
            // here.
            if (std::rename(entry.path.c_str(), aside.c_str()) == 0) {
                log_set_aside(m_log, aside, request ? "no request" : request.error());
            }
            continue;
        }
        if (!target_outlives_the_process(*request)) request->callback.reset();
        request->journal_entry = entry.path;
        requests.push_back(std::move(*request));
    }
    return requests;
}

} // namespace dovrel::service
