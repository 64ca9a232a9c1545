/*
 * Decodes hex PDUs into PduRecord values. parse1 reads the octets in TS 23.040 order through an
 * OctetReader. It fails only when the SMSC length, first octet, message reference or address
 * header is absent. parse decides whether "00" must be put in front for a missing SMSC field.
 * parse_lenient turns any failure into a record that carries the error.
 */
#include "gsm/pdu/pdu_decode.h"

#include "gsm/pdu/pdu_fields.h"
#include "gsm/pdu/user_data.h"
#include "runtime/text.h"

namespace dovrel::gsm::pdu {

namespace {

constexpr std::uint8_t kUdhi = 0x40;

std::string decode_timestamp(std::span<const std::uint8_t> octets) {
    if (octets.size() < 7) return "n/a";
    // Gives 20YY/MM/DD hh:mm:ss from the first six octets; the seventh, the time zone, is not
    // shown.
    return "20" + rbcd(octets[0]) + "/" + rbcd(octets[1]) + "/" + rbcd(octets[2]) + " " + rbcd(octets[3]) + ":" +
           rbcd(octets[4]) + ":" + rbcd(octets[5]);
}

std::size_t validity_period_octets(std::uint8_t first_octet) {
    // The TP-VPF bits are bits 4 and 3 of the first octet. Example: 0x11 gives 2, a relative
    // period of one octet; 1 and 3 take seven octets, and 0 takes none.
    switch ((first_octet & 0x18) >> 3) {
    case 1:
    case 3: return 7;
    case 2: return 1;
    default: return 0;
    }
}

} // namespace

Result<PduRecord> parse1(std::string_view hex) {
    auto bytes = hex_to_bytes(hex);
    if (!bytes) return make_error(bytes.error());
    OctetReader reader(*bytes);
    PduRecord record;
    record.raw = std::string(hex);
    record.timestamp = "n/a";

    const auto smsc_length = reader.read1();
    if (!smsc_length) return make_error("Empty PDU");
    const auto smsc_field = reader.read(*smsc_length);
    const auto first = reader.read1();
    if (!first) return make_error("PDU ends before its first octet");
    // MTI values 2 and 3 leave type empty and read neither a reference, a timestamp nor a validity
    // period.
    const unsigned mti = *first & 0x03;
    if (mti == 0) record.type = "deliver";
    if (mti == 1) {
        record.type = "submit";
        const auto mr = reader.read1();
        if (!mr) return make_error("PDU ends before its message reference");
        record.msgid = *mr;
    }
    const auto address_length = reader.read1();
    const auto address_type = reader.read1();
    if (!address_length || !address_type) return make_error("PDU ends before its address");
    // The address length counts digits, not octets: 11 digits take (11 + 1) / 2 = 6 octets.
    const auto address = reader.read((*address_length + 1u) / 2);

    const auto pid = reader.read1();
    const auto dcs = reader.read1();
    if (mti == 0) record.timestamp = decode_timestamp(reader.read(7));
    // A submit's validity period is read only to step over it; the record keeps no field for it.
    if (mti == 1) reader.read(validity_period_octets(*first));
    const auto udl = reader.read1();

    std::size_t header_size = 0;
    if (*first & kUdhi) {
        const auto header_length = reader.read1();
        if (header_length) {
            const auto header = reader.read(*header_length);
            record.uh.assign(header.begin(), header.end());
            // header_size covers the header and its length octet, e.g. 6 for a header length of 5.
            header_size = *header_length + 1u;
        }
    }
    (void)pid;
    // Without a UDL or DCS octet, the text stays empty and no error is set.
    if (udl && dcs) {
        DecodedText text = decode_user_data(*dcs, reader.rest(), *udl, header_size);
        record.text_units = std::move(text.units);
        record.text = utf16_to_utf8(record.text_units);
        record.error = std::move(text.error);
    }

    // The SMSC length counts octets with the type included, so its digit count is given as twice
    // the remaining octets.
    if (!smsc_field.empty()) record.smsc = decode_addr(smsc_field[0], smsc_field.subspan(1), 2 * (smsc_field.size() - 1));
    record.peer = decode_addr(*address_type, address, *address_length);

    // Concatenation data is three octets: reference, total, sequence. When several such elements
    // appear, the last one wins.
    for (const HeaderElement& element : uh_chunks(record.uh)) {
        // Only the 8-bit-reference element joins parts; a 16-bit one is left as a message of its own.
        if (element.type == 0 && element.data.size() == 3)
            record.assemble = Concatenation{element.data[0], element.data[1], element.data[2]};
    }
    return record;
}

Result<PduRecord> parse(std::string_view hex, bool isdeliver) {
    if (!isdeliver) {
        auto record = parse1(hex);
        if (record) return record;
        // When both tries fail, only the retry's error is returned.
        return parse1("00" + std::string(hex));
    }
    auto bytes = hex_to_bytes(hex);
    if (!bytes) return make_error(bytes.error());
    bool missing_smsc = false;
    if (bytes->size() >= 3) {
        const std::uint8_t b0 = (*bytes)[0], b1 = (*bytes)[1], b2 = (*bytes)[2];
        // b0 = 0: an empty SMSC field (b2 an address length) or none (b2 an address type, bit 7 set).
        // b0 != 0: an SMSC length before its type (bit 7 set), or a first octet before an address length.
        missing_smsc = b0 == 0 ? (b2 & 0x80) != 0 : (b1 & 0x80) == 0;
    }
    return parse1(missing_smsc ? "00" + std::string(hex) : hex);
}

PduRecord parse_lenient(std::string_view hex, bool isdeliver) {
    auto record = parse(hex, isdeliver);
    if (record) return std::move(record).value();
    PduRecord damaged;
    // The hex is cut to kMaxPduHexLength, so a damaged record stays bounded in size.
    damaged.raw = std::string(hex.substr(0, kMaxPduHexLength));
    damaged.timestamp = "n/a";
    damaged.error = record.error();
    return damaged;
}

} // namespace dovrel::gsm::pdu
