/*
 * Keeps running statistics and recovered message keys; add_recovered registers keys without an
 * outcome, confirm fills one in, cancel drops one, and handover copies everything.
 */
#include "service/soap_session_keeper.h"

#include "runtime/tcl_values.h"

namespace dovrel::service {

long long SoapSessionKeeper::add_statistic(const std::string& key, long long delta) {
    // operator[] starts a new key at zero, so the first call returns delta.
    return m_statistics[key] += delta;
}

void SoapSessionKeeper::set_statistic(const std::string& key, long long value) { m_statistics[key] = value; }

void SoapSessionKeeper::add_recovered(const std::vector<std::string>& keys) {
    // try_emplace keeps an existing outcome, so a repeated key does not erase a known
    // confirmation.
    for (const auto& key : keys) m_outcomes.try_emplace(key);
}

void SoapSessionKeeper::confirm(const std::string& key, SendStatus status) {
    auto found = m_outcomes.find(key);
    if (found == m_outcomes.end()) return;
    found->second = status;
}

void SoapSessionKeeper::cancel(const std::string& callback_value) {
    std::erase_if(m_outcomes, [&](const auto& entry) {
        // Each key is rebuilt as a Tcl list with kSoapConfirmKind and compared with the callback
        // value.
        return tcl::merge_list({kSoapConfirmKind, entry.first}) == callback_value;
    });
}

SoapHandover SoapSessionKeeper::handover() const {
    SoapHandover handover;
    handover.statistics = m_statistics;
    for (const auto& [key, outcome] : m_outcomes) {
        handover.recovered_keys.push_back(key);
        // A key with no outcome yet appears only in recovered_keys.
        if (outcome) handover.outcomes.emplace_back(key, *outcome);
    }
    return handover;
}

} // namespace dovrel::service
