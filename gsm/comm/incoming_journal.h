#pragma once
// The incoming journal of a port: each message the COMM thread takes from the modem (a listed PDU
// before its AT+CMGD, a directly delivered one before it is handed on, a caller identification) is
// written here first, one record per PDU, and stays until the DB thread has ended the message's rule
// run. At the next start the records left go back into the pool: whole messages are run again,
// parts wait for their siblings as before.

#include "gsm/pdu/pdu_record.h"
#include "runtime/journal_folder.h"
#include "runtime/log_sink.h"
#include "runtime/message_types.h"

#include <string>
#include <vector>

namespace dovrel::gsm::comm {

class IncomingJournal {
public:
    explicit IncomingJournal(std::string dir);

    // Writes the record of one received PDU; isdeliver is how its hex is decoded again. With
    // sync_folder false, a batch ends with sync().
    [[nodiscard]] Result<std::string> keep(const IncomingRecord& record, bool isdeliver, bool sync_folder = true);
    [[nodiscard]] Status sync() { return m_folder.sync_folder(); }
    // Whether a record can be written now (a full disk, a folder that refuses files): a file of a
    // record's size is written, synced and removed. Its name is no record's, so one left by a crash
    // is never read back.
    [[nodiscard]] Status writable() const;

    struct Recovered {
        pdu::PduRecord record;
        std::string path;
    };
    // The records earlier processes left, oldest first; damaged files are set aside with a log line.
    std::vector<Recovered> recover(const LogFn& log) const;

private:
    JournalFolder m_folder;
};

} // namespace dovrel::gsm::comm
