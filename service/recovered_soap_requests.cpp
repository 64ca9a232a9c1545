/*
 * Tracks recovered SOAP confirmation keys in a map from key to an optional outcome, which stays
 * empty until a confirmation arrives. hand_to replays the whole state to each newly started web
 * server.
 */
#include "service/recovered_soap_requests.h"

#include "runtime/tcl_values.h"

namespace dovrel::service {

void RecoveredSoapRequests::add(const std::vector<std::string>& keys) {
    // try_emplace keeps an outcome already recorded for a key, so adding a key twice does not
    // clear it.
    for (const auto& key : keys) m_outcomes.try_emplace(key);
}

void RecoveredSoapRequests::confirm(const std::string& key, SendStatus status) {
    auto found = m_outcomes.find(key);
    if (found == m_outcomes.end()) return;
    found->second = status;
}

void RecoveredSoapRequests::cancel(const std::string& callback_value) {
    std::erase_if(m_outcomes, [&](const auto& entry) {
        return tcl::merge_list({kSoapConfirmKind, entry.first}) == callback_value;
    });
}

void RecoveredSoapRequests::hand_to(WebWorker& web) const {
    if (m_outcomes.empty()) return;
    std::vector<std::string> keys;
    for (const auto& [key, outcome] : m_outcomes) keys.push_back(key);
    web.soap_recovered(keys);
    // Outcomes go out only after the full key list, so the server has every key before any
    // confirmation.
    for (const auto& [key, outcome] : m_outcomes) {
        if (outcome) web.soap_confirm(key, *outcome);
    }
}

} // namespace dovrel::service
