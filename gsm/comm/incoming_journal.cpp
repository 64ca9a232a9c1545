#include "gsm/comm/incoming_journal.h"

#include "gsm/pdu/pdu_decode.h"

#include <cstdio>

namespace dovrel::gsm::comm {

namespace {

constexpr const char* kDeliverKey = "isdeliver";
constexpr const char* kRecordKey = "record";

std::string field(const tcl::DictEntries& fields, std::string_view key) {
    for (const auto& [name, value] : fields) {
        if (name == key) return value;
    }
    return {};
}

// A record whose hex does not decode (a caller identification has none): the fields the rules see.
pdu::PduRecord from_fields(const IncomingRecord& record) {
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

std::vector<IncomingJournal::Recovered> IncomingJournal::recover(const LogFn& log) const {
    auto set_aside = [&log](const std::string& path, const std::string& why) {
        log("MISC", "Journal record set aside: " + path + " (" + why + ")");
    };
    std::vector<Recovered> out;
    for (auto& entry : m_folder.recover(set_aside)) {
        auto record = IncomingRecord::from_dict(field(entry.fields, kRecordKey));
        if (!record || record->get("raw").empty()) {
            const std::string aside = entry.path + ".damaged";
            if (std::rename(entry.path.c_str(), aside.c_str()) == 0) {
                set_aside(aside, record ? "no message" : record.error());
            }
            continue;
        }
        // Decoded again, so a part regains everything the pool joins it by.
        auto decoded = pdu::parse(record->get("raw"), field(entry.fields, kDeliverKey) == "1");
        out.push_back({decoded ? std::move(*decoded) : from_fields(*record), entry.path});
    }
    return out;
}

} // namespace dovrel::gsm::comm
