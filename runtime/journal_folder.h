#pragma once
// A folder of durable records, one file per record: what the service has taken on (a message read
// from the SIM, a request it answered for) and not finished yet. A record is on disk before write()
// returns (the file and the folder are synced), so a crash right after cannot lose it; the record
// leaves with remove() once its work is done. At the next start recover() gives back what earlier
// processes left.
//
// Each file holds a header line, the record as a Tcl dictionary, and a trailer with the record's
// length and CRC-32, so a torn or damaged file is told from a good one; such a file is set aside
// (renamed *.damaged), never read as a record and never deleted.
//
// Names begin with a token of the writing process, so the records this process wrote are never
// mistaken for leftovers; all threads of a process may write the same folder at once.

#include "runtime/result.h"
#include "runtime/tcl_values.h"

#include <functional>
#include <string>
#include <vector>

namespace dovrel {

struct JournalEntry {
    std::string path;
    tcl::DictEntries fields;
};

class JournalFolder {
public:
    explicit JournalFolder(std::string dir);

    const std::string& dir() const { return m_dir; }

    // Writes one record durably and returns its path. With sync_folder false the folder is not synced
    // yet: a batch of records ends with one sync_folder() before anything relies on them.
    [[nodiscard]] Result<std::string> write(const tcl::DictEntries& fields, bool sync_folder = true) const;
    [[nodiscard]] Status sync_folder() const;

    // Removes a finished record. A record that stays (the process ends first) is recovered again: the
    // promise is at least once.
    static void remove(const std::string& path);

    // Reasons are told per file set aside: its new path and why.
    using SetAsideFn = std::function<void(const std::string& path, const std::string& why)>;
    // The records that other (earlier) processes left, oldest first. Damaged files and files whose
    // writing never ended are renamed to *.damaged and reported.
    std::vector<JournalEntry> recover(const SetAsideFn& set_aside) const;

    // The largest record read back; anything larger is damaged.
    static constexpr std::size_t kMaxRecordBytes = 1 << 20;

private:
    std::string m_dir;
};

// The journal folders of a port live beside its spool base: "<spool base>.journal/<name>".
std::string journal_folder_path(const std::string& spool_base, const std::string& name);

// The file's record, or why it is not one.
Result<tcl::DictEntries> parse_journal_record(const std::string& content);
std::string format_journal_record(const tcl::DictEntries& fields);

} // namespace dovrel
