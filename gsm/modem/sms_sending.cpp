// Sending the parts of one outgoing message with AT+CMGS, in the way the modem model needs.

#include "gsm/modem/modem_ops.h"

#include "gsm/modem/reply_parsers.h"
#include "gsm/modem/sequences.h"

namespace dovrel::gsm {

namespace {
constexpr char ctrl_z = 26;
}

Status ModemOps::sendsms(const PduEncoder& encode) {
    if (auto mode = m_engine.atcmd("+CMGF=0"); !mode && m_engine.went_silent()) {
        return make_error(mode.message());
    }
    auto pdus = encode();
    if (!pdus) {
        return Error{pdus.error()};
    }
    for (const auto& pdu : *pdus) {
        auto length = pdu_tpdu_length(pdu);
        if (!length) {
            return Error{length.error()};
        }
        // The parts before a failing one stay sent; the ones after it are not tried.
        if (auto sent = send_part(pdu, *length); !sent) {
            return sent;
        }
    }
    return ok_status();
}

Status ModemOps::send_part(const std::string& pdu, int length) {
    switch (send_strategy_for(m_identity.model)) {
    case SendStrategy::AtOnce:
        return send_at_once(pdu, length);
    case SendStrategy::WithoutScaFirst:
        return send_with_prompt(pdu_without_sca(pdu).value(), pdu, length);
    case SendStrategy::FullFirst:
        break;
    }
    return send_with_prompt(pdu, pdu_without_sca(pdu).value(), length);
}

Status ModemOps::send_at_once(const std::string& pdu, int length) {
    const AtTimings& t = m_engine.timings();
    for (int attempt = 1;; ++attempt) {
        // These models take the PDU without waiting for the prompt.
        auto r = m_engine.atcmd("+CMGS=" + std::to_string(length) + "\r" + pdu + ctrl_z, t.send_timeout_ms);
        if (r.ok()) {
            return ok_status();
        }
        m_hook_log("error", "Send Failed: " + r.message());
        if (attempt >= send_tries || m_engine.port_failed() || m_engine.stopped() || m_engine.went_silent()) {
            return make_error(r.message());
        }
        m_engine.delay(t.send_retry_pause_ms);
    }
}

Status ModemOps::send_with_prompt(const std::string& first, const std::string& second, int length) {
    const AtTimings& t = m_engine.timings();
    const std::string command = "+CMGS=" + std::to_string(length);
    for (int pass = 1;; ++pass) {
        m_engine.delay(t.send_pass_pause_ms);
        auto a = m_engine.atcmd_prompt(command, first + ctrl_z, t.send_timeout_ms);
        if (a.ok()) {
            return ok_status();
        }
        m_hook_log("error", "Send Failed: " + a.message());
        // A modem that answers nothing at all is not asked again: the port is recovered first.
        if (m_engine.stopped() || m_engine.went_silent()) {
            return make_error(a.message());
        }
        auto b = m_engine.atcmd_prompt(command, second + ctrl_z, t.send_timeout_ms);
        if (b.ok()) {
            return ok_status();
        }
        if (pass >= send_tries || m_engine.port_failed() || m_engine.stopped() || m_engine.went_silent()) {
            return make_error(a.message());
        }
        m_engine.delay(t.send_pass_pause_ms);
    }
}

} // namespace dovrel::gsm
