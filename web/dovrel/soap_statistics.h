#pragma once
// The figures of the session that getStatistics reports, as the main thread (which counts them) last
// told them, by field name; a name that is none of the four is kept but never shown.

#include "web/soap/soap_value.h"

#include <map>
#include <string>

namespace dovrel::web::dovrel_soap {

class SoapStatistics {
public:
    void set(const std::string& field, long long value) { m_values[field] = value; }
    long long get(const std::string& field) const;

    // The Statistics record: three counters and isModemInitialized as "true" or "false".
    SoapValue to_record() const;

private:
    std::map<std::string, long long> m_values;
};

} // namespace dovrel::web::dovrel_soap
