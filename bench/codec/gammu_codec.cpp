/*
 * Adapts libgammu's PDU routines to hex strings and UTF-8. unhex and hex_of convert between hex
 * text and octets. gammu_decode decodes one frame into UTF-8 text. gammu_encode splits text into
 * concatenated submits and rebuilds each as a PDU with submit_hex. GammuPool keeps decoded single
 * parts in the null-terminated array that GSM_LinkSMS takes. Every call uses libgammu's global
 * debug handle. gammu_encode's buffers are function statics, overwritten by each call.
 */
#include "bench/codec/gammu_codec.h"

#include <gammu.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace bench {

namespace {

// The extra octet holds the terminator, and pop_back removes it, leaving hex.size()/2 octets.
std::vector<unsigned char> unhex(const std::string& hex) {
    // DecodeHexBin writes a terminating zero after the octets.
    std::vector<unsigned char> octets(hex.size() / 2 + 1);
    DecodeHexBin(octets.data(), reinterpret_cast<const unsigned char*>(hex.data()), hex.size());
    octets.pop_back();
    return octets;
}

// One byte of room for EncodeHexBin's terminator, then trimmed: 3 octets give a 7-byte buffer and
// 6 hex digits.
std::string hex_of(const unsigned char* octets, std::size_t length) {
    std::string hex(2 * length + 1, '\0');
    EncodeHexBin(hex.data(), octets, length);
    hex.resize(2 * length);
    return hex;
}

// libgammu encodes into a frame laid out by field offsets; its modem driver (not public API)
// then lines the fields up in TS 23.040 order. This does the same few copies.
std::string submit_hex(GSM_SMSMessage& sms) {
    unsigned char frame[1024] = {};
    int length = 0;
    const GSM_SMSMessageLayout& layout = PHONE_SMSSubmit;
    // Gives an empty string when the frame cannot be encoded.
    if (GSM_EncodeSMSFrame(GSM_GetGlobalDebug(), &sms, frame, layout, &length, TRUE) != ERR_NONE) return {};
    unsigned char pdu[400];
    std::size_t n = 0;
    // The SMSC field's first octet is its length, so length + 1 octets are copied, the length
    // octet included.
    for (int i = 0; i <= frame[layout.SMSCNumber]; ++i) pdu[n++] = frame[layout.SMSCNumber + i];
    pdu[n++] = frame[layout.firstbyte];
    pdu[n++] = frame[layout.TPMR];
    // The destination's first octet counts digits. The digits take (digits+1)/2 octets, plus the
    // length and type octets: "+4915112345678" has 13 digits, so 7 + 2 = 9 octets.
    for (int i = 0; i < (frame[layout.Number] + 1) / 2 + 2; ++i) pdu[n++] = frame[layout.Number + i];
    pdu[n++] = frame[layout.TPPID];
    pdu[n++] = frame[layout.TPDCS];
    // The validity period is copied as one octet, and only when bit 0x10 of the first octet is
    // set.
    if (frame[layout.firstbyte] & 0x10) pdu[n++] = frame[layout.TPVP];
    pdu[n++] = frame[layout.TPUDL];
    // The user data runs from the layout's Text offset to the encoded frame length.
    for (int i = layout.Text; i < length; ++i) pdu[n++] = frame[i];
    return hex_of(pdu, n);
}

} // namespace

// Gives an empty string when libgammu cannot decode the frame.
std::string gammu_decode(const std::string& hex) {
    std::vector<unsigned char> octets = unhex(hex);
    GSM_SMSMessage sms;
    GSM_SetDefaultSMSData(&sms);
    if (GSM_DecodePDUFrame(GSM_GetGlobalDebug(), &sms, octets.data(), octets.size(), nullptr, TRUE) != ERR_NONE)
        return {};
    // Four UTF-8 bytes per character for every character the message can hold, plus room for the
    // terminator.
    char utf8[4 * GSM_MAX_SMS_LENGTH + 4];
    EncodeUTF8(utf8, sms.Text);
    return utf8;
}

std::vector<std::string> gammu_encode(const std::string& number, const std::string& utf8_text, bool unicode) {
    // The linker's structures are large (about 260 KB): keep them off the stack and reuse them.
    static auto multi = std::make_unique<GSM_MultiSMSMessage>();
    static auto info = std::make_unique<GSM_MultiPartSMSInfo>();
    // Room for libgammu's two-byte characters: 4096 characters plus a terminator.
    static auto text = std::make_unique<unsigned char[]>(2 * (4 * 1024 + 1));
    DecodeUTF8(text.get(), utf8_text.c_str(), utf8_text.size());
    // Cleared on each call because the static info keeps the previous call's entries.
    GSM_ClearMultiPartSMSInfo(info.get());
    info->EntriesNum = 1;
    info->UnicodeCoding = unicode ? TRUE : FALSE;
    info->Class = -1;
    info->Entries[0].ID = SMS_ConcatenatedTextLong;
    info->Entries[0].Buffer = text.get();
    // Zeroed so no parts from the previous call remain in the static result.
    std::memset(multi.get(), 0, sizeof(GSM_MultiSMSMessage));
    std::vector<std::string> pdus;
    if (GSM_EncodeMultiPartSMS(GSM_GetGlobalDebug(), info.get(), multi.get()) != ERR_NONE) return pdus;
    for (int i = 0; i < multi->Number; ++i) {
        GSM_SMSMessage& sms = multi->SMS[i];
        // Each part is made a submit with SMSC location 0 and the given destination before it is
        // rebuilt as hex.
        sms.PDU = SMS_Submit;
        sms.SMSC.Location = 0;
        EncodeUnicode(sms.Number, number.c_str(), number.size());
        pdus.push_back(submit_hex(sms));
    }
    return pdus;
}

// Each PDU goes into SMS[0] of its own zeroed, calloc'd multi-message with Number = 1. Decode
// errors are not checked.
GammuPool::GammuPool(const std::vector<std::string>& hex_pdus) {
    for (const std::string& hex : hex_pdus) {
        auto* message = static_cast<GSM_MultiSMSMessage*>(std::calloc(1, sizeof(GSM_MultiSMSMessage)));
        std::vector<unsigned char> octets = unhex(hex);
        GSM_SetDefaultSMSData(&message->SMS[0]);
        GSM_DecodePDUFrame(GSM_GetGlobalDebug(), &message->SMS[0], octets.data(), octets.size(), nullptr, TRUE);
        message->Number = 1;
        m_inputs.push_back(message);
    }
    // The null entry ends the input list for GSM_LinkSMS.
    m_inputs.push_back(nullptr);
}

GammuPool::~GammuPool() {
    // Also frees the trailing null entry, which free ignores.
    for (void* message : m_inputs) std::free(message);
}

std::size_t GammuPool::link() {
    // One slot longer than the inputs and null-filled, so a null always ends the scan below.
    std::vector<GSM_MultiSMSMessage*> output(m_inputs.size() + 1, nullptr);
    GSM_LinkSMS(GSM_GetGlobalDebug(), reinterpret_cast<GSM_MultiSMSMessage**>(m_inputs.data()), output.data(), FALSE);
    std::size_t count = 0;
    // Counts the linked messages up to the first null and frees each one, so repeated calls do not
    // keep them.
    for (GSM_MultiSMSMessage* message : output) {
        if (!message) break;
        ++count;
        std::free(message);
    }
    return count;
}

} // namespace bench
