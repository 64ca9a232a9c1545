/*
 * Keeps each received PDU as a journal record (the record's dictionary plus whether its hex is a
 * deliver PDU), probes whether the folder can take a write, and reads leftover records back at
 * start. keep and sync write through JournalFolder; recover reads through it, sets aside files
 * whose record is unreadable or has no raw hex, and decodes the rest again so concatenated parts
 * regain their assembly data.
 */
#include "gsm/comm/incoming_journal.h"

#include "gsm/pdu/pdu_decode.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace dovrel::gsm::comm {

namespace {

constexpr const char* kDeliverKey = "isdeliver";
constexpr const char* kRecordKey = "record";
constexpr std::size_t kProbeBytes = 2048;

// The first entry with the key wins; a missing key gives an empty string, so a missing isdeliver
// reads as not "1".
std::string field(const tcl::DictEntries& fields, std::string_view key) {
    for (const auto& [name, value] : fields) {
        if (name == key) return value;
    }
    return {};
}

// A record whose hex does not decode (a caller identification has none): the fields the rules see.
pdu::PduRecord from_fields(const IncomingRecord& record) {
    // Only these six fields are copied; the assembly data stays unset, so the pool treats such a
    // record as a single message.
    pdu::PduRecord out;
    out.text = record.get("text");
    out.peer = record.get("peer");
    out.timestamp = record.get("timestamp");
    out.smsc = record.get("smsc");
    out.type = record.get("type");
    out.raw = record.get("raw");
    return out;
}

} // namespace

IncomingJournal::IncomingJournal(std::string dir) : m_folder(std::move(dir)) {}

Result<std::string> IncomingJournal::keep(const IncomingRecord& record, bool isdeliver, bool sync_folder) {
    return m_folder.write({{kDeliverKey, isdeliver ? "1" : "0"}, {kRecordKey, record.to_dict()}}, sync_folder);
}

Status IncomingJournal::writable() const {
    std::error_code ec;
    std::filesystem::create_directories(m_folder.dir(), ec);
    if (ec) return make_error("cannot create " + m_folder.dir() + ": " + ec.message());
    const std::string path = m_folder.dir() + "/probe-" + std::to_string(::getpid());
    // O_TRUNC lets this process overwrite a probe of the same name left by an earlier one with the
    // same pid.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return make_error(std::string("create: ") + std::strerror(errno));
    // As large as a listed message's record, so a disk too full for one fails here too.
    const std::string filler(kProbeBytes, '0');
    // A short write counts as a failure, and fsync runs only when the whole filler was written.
    const bool written = ::write(fd, filler.data(), filler.size()) == static_cast<ssize_t>(filler.size()) &&
                         ::fsync(fd) == 0;
    // Saved before close and unlink, which may change errno.
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    // The message carries the errno of whichever step failed, the write or the fsync.
    if (!written) return make_error(std::string("write: ") + std::strerror(error));
    return ok_status();
}

std::vector<IncomingJournal::Recovered> IncomingJournal::recover(const LogFn& log) const {
    auto set_aside = [&log](const std::string& path, const std::string& why) {
        log("MISC", "Journal record set aside: " + path + " (" + why + ")");
    };
    std::vector<Recovered> out;
    for (auto& entry : m_folder.recover(set_aside)) {
        auto record = IncomingRecord::from_dict(field(entry.fields, kRecordKey));
        // A record that does not parse, or parses without raw hex, cannot be decoded again and is
        // renamed with ".damaged" appended; when the rename fails it is skipped without a log
        // line.
        if (!record || record->get("raw").empty()) {
            const std::string aside = entry.path + ".damaged";
            if (std::rename(entry.path.c_str(), aside.c_str()) == 0) {
                // "no message" when the record parsed but raw was empty, otherwise the parse
                // error.
                set_aside(aside, record ? "no message" : record.error());
            }
            continue;
        }
        // Decoded again, so a part regains everything the pool joins it by.
        auto decoded = pdu::parse(record->get("raw"), field(entry.fields, kDeliverKey) == "1");
        // When the hex no longer decodes, the stored fields stand in for the decoded record.
        out.push_back({decoded ? std::move(*decoded) : from_fields(*record), entry.path});
    }
    return out;
}

} // namespace dovrel::gsm::comm
