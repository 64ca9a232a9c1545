#pragma once
// The outgoing journal of a port: every request the service has accepted (a SOAP id given, an SMTP
// 250 answered, a rule's answer or forward, a message handed over by another process) is written
// here before it is acknowledged and removed when its outcome is known, so a crash or a stop before
// the send cannot lose it: the next start sends what is left. Spool rows and spool files are not
// written: their source keeps them until the confirmation.
//
// Thread-safe: each request is its own file; any thread may keep one, the COMM thread finishes them.

#include "runtime/journal_folder.h"
#include "runtime/log_sink.h"
#include "runtime/message_types.h"

#include <string>
#include <vector>

namespace dovrel::service {

// The names of a port's journal folders (journal_folder_path).
inline constexpr const char* kIncomingJournal = "incoming";
inline constexpr const char* kOutgoingJournal = "outgoing";

class OutgoingJournal {
public:
    OutgoingJournal(std::string dir, LogFn log);

    // The request with its journal record, written and synced; unchanged when its source keeps it or
    // when it was kept before, and without a record when writing failed (said in the log once: it
    // then lives in memory).
    OutgoingRequest keep(OutgoingRequest request) const;
    // Its outcome is known (sent, failed, cancelled): the record goes.
    static void done(const OutgoingRequest& request) { JournalFolder::remove(request.journal_entry); }

    // What earlier processes accepted and did not finish, oldest first, each with its record. Whoever
    // waited for their outcome died with that process, except a SOAP client, whose identifier lives on:
    // only a SOAP confirmation target is kept.
    std::vector<OutgoingRequest> recover() const;

    const std::string& dir() const { return m_folder.dir(); }

private:
    JournalFolder m_folder;
    LogFn m_log;
};

} // namespace dovrel::service
