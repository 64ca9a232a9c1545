/*
 * Keeps the figures by name, reads an unset one as 0, and builds the Statistics record from four
 * of them.
 */
#include "web/dovrel/soap_statistics.h"

namespace dovrel::web::dovrel_soap {

long long SoapStatistics::get(const std::string& field) const {
    auto it = m_values.find(field);
    return it == m_values.end() ? 0 : it->second;
}

SoapValue SoapStatistics::to_record() const {
    SoapValue record = SoapValue::record();
    // Only these names and isModemInitialized are copied, so the record always has four fields.
    for (const char* counter : {"incomingMessageCount", "outgoingMessageCount", "outgoingQueuedMessageCount"}) {
        record.set(counter, std::to_string(get(counter)));
    }
    record.set("isModemInitialized", get("isModemInitialized") != 0 ? "true" : "false");
    return record;
}

} // namespace dovrel::web::dovrel_soap
