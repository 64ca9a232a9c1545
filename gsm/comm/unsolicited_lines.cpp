/*
 * Sorts the modem's unsolicited lines into hook calls. Message and storage notices only wake the
 * loop and log. A PDU header sets a one-line state so that the next line is decoded as the PDU,
 * and a caller identification becomes a pseudo "RING" record. The length the header announces is
 * checked against the decoded TPDU, so a truncated line is logged instead of delivered. Ring
 * repeats are filtered by the last number and time, read through the hooks' clock, which the
 * constructor defaults to the steady clock.
 */
#include "gsm/comm/unsolicited_lines.h"

#include "gsm/at/urc_parsers.h"
#include "gsm/modem/reply_parsers.h"
#include "gsm/pdu/pdu_decode.h"
#include "runtime/background_error.h"
#include "runtime/text.h"

#include <charconv>

namespace dovrel::gsm::comm {

namespace {

// "+CMT: [<alpha>],<length>": the length, when it is a number.
std::optional<int> announced_length(const std::string& header) {
    // The length is the last comma-separated field, so commas inside the alpha field do not
    // matter: "+CMT: ,24" gives 24.
    const auto comma = header.rfind(',');
    if (comma == std::string::npos) return std::nullopt;
    int length = 0;
    const char* begin = header.data() + comma + 1;
    const char* end = header.data() + header.size();
    while (begin < end && *begin == ' ') ++begin;
    // from_chars stops at the first non-digit, so "24x" still gives 24; zero, a negative number or
    // no digits give nullopt, and the PDU's length is then not checked.
    if (std::from_chars(begin, end, length).ec != std::errc() || length <= 0) return std::nullopt;
    return length;
}

} // namespace

UnsolicitedLines::UnsolicitedLines(UnsolicitedHooks hooks) : m_hooks(std::move(hooks)) {
    if (!m_hooks.clock) m_hooks.clock = [] { return std::chrono::steady_clock::now(); };
}

bool UnsolicitedLines::handle(const std::string& line) {
    // The line after a PDU header is always taken as its PDU, even one that looks like another
    // indication; the flag is cleared first, so exactly one line is consumed this way.
    if (m_pdu_awaited) {
        m_pdu_awaited = false;
        on_pdu_line(line);
        return true;
    }
    switch (classify_unsolicited(line)) {
    case UnsolicitedKind::CmtNotice:
        m_hooks.wake();
        m_hooks.log("IO-SENSE", "Received Message Notification: " + line);
        return true;
    case UnsolicitedKind::CmtPduHeader:
        m_pdu_awaited = true;
        m_pdu_length = announced_length(line);
        m_hooks.log("IO-SENSE", "Received PDU: " + line);
        return true;
    case UnsolicitedKind::CmtiNotice:
        m_hooks.wake();
        m_hooks.log("IO-SENSE", "Received Notification: " + line);
        return true;
    case UnsolicitedKind::Clip:
        // The hangup flag and the wake happen even when the caller line cannot be parsed; only the
        // pseudo message needs the number.
        if (m_hooks.hangup_enabled()) m_hooks.flag_hangup();
        m_hooks.wake();
        if (auto caller = parse_clip(line)) on_caller_id(caller->number, caller->type);
        return true;
    case UnsolicitedKind::None:
        break;
    }
    return false;
}

void UnsolicitedLines::on_pdu_line(const std::string& line) {
    auto record = pdu::parse(line, true);
    if (record && m_pdu_length) {
        // A line cut short decodes into empty fields: it is no message either.
        auto length = pdu_tpdu_length(record->raw);
        // Example: the header announces 24, and the line has 52 hex characters starting "07", so
        // the SMSC field is 8 octets and the TPDU is 26 - 8 = 18 octets, which is less than 24 and
        // rejected. A longer TPDU passes.
        if (!length || *length < *m_pdu_length) {
            record = make_error("PDU shorter than the " + std::to_string(*m_pdu_length) + " octets announced");
        }
    }
    if (!record) {
        // The message exists nowhere else (it was never stored): keep its hex in the log.
        const std::string message = "Undecodable PDU received directly: " + record.error() + " (" + line + ")";
        log_background_error(m_hooks.log, "COMM", message);
        return;
    }
    m_hooks.add_and_deliver(std::move(*record));
}

void UnsolicitedLines::on_caller_id(const std::string& number, int type) {
    const auto now = m_hooks.clock();
    // Each ring refreshes the time, even a repeated one: rings at 0 s, 4 s, 8 s and 12 s from one
    // number give one record, because each is under 10 s after the one before. A different number
    // always counts as new.
    const bool repeated = m_rang && number == m_last_ring_number && now - m_last_ring_time < kRingWindow;
    m_rang = true;
    m_last_ring_time = now;
    m_last_ring_number = number;
    if (repeated) return;
    m_hooks.log("IO-SENSE", "Received Caller Identification: " + number + "/" + std::to_string(type));
    // The pseudo record marks a call and has no PDU behind it; its timestamp comes from
    // dovrel::now(), because the hook clock serves only the ring window.
    pdu::PduRecord record;
    record.text = "RING";
    record.smsc = "RING";
    record.peer = number;
    record.type = "deliver";
    record.raw = "UNAVAILABLE";
    record.timestamp = dovrel::now();
    m_hooks.add_and_deliver(std::move(record));
}

} // namespace dovrel::gsm::comm
