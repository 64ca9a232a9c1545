/*
 * Builds SMS-SUBMIT PDUs in hex from a recipient, a text and options. A Payload holds the text
 * either as UCS2 units or as septets. slice_payload cuts it into ranges that fit the user-data
 * limit. encode turns each range into one PDU through encode_one, adding a concatenation element
 * with a shared reference when there is more than one part. EncodeOptions::from_words parses the
 * option words, part_count predicts the number of parts, and size gives the length that AT+CMGS
 * announces.
 */
#include "gsm/pdu/pdu_encode.h"

#include "gsm/pdu/gsm_alphabet.h"
#include "gsm/pdu/pdu_fields.h"
#include "gsm/pdu/septet_packing.h"
#include "gsm/pdu/validity_period.h"
#include "runtime/tcl_values.h"
#include "runtime/text.h"

namespace dovrel::gsm::pdu {

namespace {

// The concatenation element: type, length and its three octets.
constexpr std::size_t kConcatenationSize = 5;
// The part count and the sequence number each travel in one octet of the concatenation element.
constexpr std::size_t kMaxParts = 255;

using Headers = std::vector<std::vector<std::uint8_t>>;

// Text as UCS2 units or as septets.
struct Payload {
    // Selects which member is in use; make_payload leaves the other one empty.
    bool ucs2 = false;
    std::u16string units;
    std::vector<std::uint8_t> septets;

    std::size_t length() const { return ucs2 ? units.size() : septets.size(); }
    // Septets pack seven bits each, rounded up: 160 septets take (1120 + 7) / 8 = 140 octets.
    std::size_t octets() const { return ucs2 ? 2 * units.size() : (7 * septets.size() + 7) / 8; }
    Payload slice(std::size_t from, std::size_t to) const {
        Payload part;
        part.ucs2 = ucs2;
        if (ucs2) part.units = units.substr(from, to - from);
        else part.septets.assign(septets.begin() + static_cast<std::ptrdiff_t>(from),
                                 septets.begin() + static_cast<std::ptrdiff_t>(to));
        return part;
    }
    // Where a part that may hold up to `size` items from `from` ends, never between the two
    // septets of an escape pair nor between the two units of a surrogate pair.
    std::size_t part_end(std::size_t from, std::size_t size) const {
        const std::size_t n = length();
        std::size_t end = from + size < n ? from + size : n;
        if (end == n) return end;
        if (ucs2) {
            // A high surrogate in the last position moves to the next part, unless it is the
            // part's only unit.
            if (units[end - 1] >= 0xD800 && units[end - 1] <= 0xDBFF && end - 1 > from) --end;
            return end;
        }
        std::size_t i = from;
        while (i < end) i += septets[i] == kEscape && i + 1 < n ? 2 : 1;
        // Example: septets a b 27 c d, from 0, size 3. The walk jumps from 2 over the pair to 4,
        // past end 3, so end drops to 2 and the pair opens the next part. A part is never
        // shortened to nothing, so slicing always advances.
        if (i > end && end - 1 > from) --end;
        return end;
    }
};

// One length octet for the whole header, plus each element's stored octets (type and data) and its
// own length octet. A concatenation element {0, ref, total, seq} alone gives 1 + 4 + 1 = 6.
std::size_t header_size(const Headers& headers) {
    if (headers.empty()) return 0;
    std::size_t size = 1;
    for (const auto& element : headers) size += element.size() + 1;
    return size;
}

// Validates the SMSC, the recipient and the validity period before building anything, then lays
// out the fields in TS 23.040 order.
Result<std::string> encode_one(std::string_view recipient, const Payload& payload, const EncodeOptions& options,
                               const Headers& headers) {
    auto smsc = encode_addr(options.sca, true);
    if (!smsc) return make_error(smsc.error());
    auto destination = encode_addr(recipient, false);
    if (!destination) return make_error(destination.error());
    auto vp = encode_vp(options.vp);
    if (!vp) return make_error(vp.error());

    const std::size_t h = header_size(headers);
    std::vector<std::uint8_t> user_data;
    std::size_t udl;
    // For UCS2 the UDL counts octets, header included. For 7-bit it counts septets, with the
    // header taken as fill_septets(h) septets ahead of the packed text.
    if (payload.ucs2) {
        user_data = encode_ucs2(payload.units);
        udl = user_data.size() + h;
    } else {
        user_data = pack_after_header(payload.septets, h);
        udl = fill_septets(h) + payload.septets.size();
    }

    std::vector<std::uint8_t> pdu = std::move(*smsc);
    // 0x01 marks SMS-SUBMIT, and the validity-period format bits come from encode_vp. 0x40 flags a
    // user-data header and 0x20 requests a status report.
    std::uint8_t first = static_cast<std::uint8_t>(vp->format_bits | 0x01);
    if (h > 0) first |= 0x40;
    if (options.srq) first |= 0x20;
    pdu.push_back(first);
    pdu.push_back(0); // TP-MR: the modem sets it
    pdu.insert(pdu.end(), destination->begin(), destination->end());
    pdu.push_back(static_cast<std::uint8_t>(options.pid));
    std::uint8_t dcs = payload.ucs2 ? 0x08 : 0x00;
    // Bit 4, with the class bits left at zero, marks message class 0.
    if (options.alert) dcs |= 0x10;
    pdu.push_back(dcs);
    pdu.insert(pdu.end(), vp->octets.begin(), vp->octets.end());
    pdu.push_back(static_cast<std::uint8_t>(udl));
    if (h > 0) {
        pdu.push_back(static_cast<std::uint8_t>(h - 1));
        for (const auto& element : headers) {
            pdu.push_back(element[0]);
            // Each element is stored as its type followed by its data, so its length octet is size
            // - 1.
            pdu.push_back(static_cast<std::uint8_t>(element.size() - 1));
            pdu.insert(pdu.end(), element.begin() + 1, element.end());
        }
    }
    pdu.insert(pdu.end(), user_data.begin(), user_data.end());
    return bytes_to_hex(pdu);
}

// "gsm-bytelist" takes the septets as a list of integers 0..127, and the UCS2 names force UCS2.
// Any other value tries the 7-bit alphabet first and falls back to UCS2, unless "gsm" or "GSM"
// demands 7-bit. Example: a text with U+20AC goes out as 7-bit with one escape pair, while a
// Cyrillic letter makes it UCS2.
Result<Payload> make_payload(std::string_view text, const std::string& coding) {
    Payload payload;
    if (coding == "gsm-bytelist") {
        auto items = tcl::split_list(text);
        if (!items) return make_error(items.error());
        for (const auto& item : *items) {
            auto septet = tcl::get_int(item);
            if (!septet || *septet < 0 || *septet > 127) return make_error("Bad septet \"" + item + "\"");
            payload.septets.push_back(static_cast<std::uint8_t>(*septet));
        }
        return payload;
    }
    payload.units = utf8_to_utf16(text);
    if (coding == "unicode" || coding == "ucs2" || coding == "UCS2") {
        payload.ucs2 = true;
        return payload;
    }
    if (auto septets = engsm(payload.units)) {
        payload.septets = std::move(*septets);
        payload.units.clear();
        return payload;
    }
    if (coding == "gsm" || coding == "GSM") return make_error("Message can't be encoded in GSM alphabet");
    payload.ucs2 = true;
    return payload;
}

Result<int> octet_option(const std::string& name, const std::string& value) {
    auto number = tcl::get_int(value);
    if (!number) return make_error(number.error());
    if (*number < 0 || *number > 255) return make_error("Option " + name + " must lie between 0 and 255");
    return *number;
}

Result<Headers> header_option(const std::string& value) {
    auto elements = tcl::split_list(value);
    if (!elements) return make_error(elements.error());
    Headers headers;
    for (const auto& element : *elements) {
        auto items = tcl::split_list(element);
        if (!items) return make_error(items.error());
        // Each element is a list whose first octet is its type; an empty element, or one longer
        // than 141 octets, is refused.
        if (items->empty() || items->size() > 141) return make_error("Bad header element \"" + element + "\"");
        std::vector<std::uint8_t> octets;
        for (const auto& item : *items) {
            auto octet = octet_option("-headers", item);
            if (!octet) return make_error(octet.error());
            octets.push_back(static_cast<std::uint8_t>(*octet));
        }
        headers.push_back(std::move(octets));
    }
    return headers;
}

} // namespace

// A single word is split as a list, so "-srq 1 -pid 0" may come as one argument. Options are read
// in pairs: an unknown name is passed over, and a repeated one keeps its last value.
Result<EncodeOptions> EncodeOptions::from_words(const std::vector<std::string>& words) {
    std::vector<std::string> list = words;
    if (words.size() == 1) {
        auto split = tcl::split_list(words[0]);
        if (!split) return make_error(split.error());
        list = std::move(*split);
    }
    if (list.size() % 2 != 0) return make_error("Option list has an odd number of elements");
    EncodeOptions options;
    for (std::size_t i = 0; i < list.size(); i += 2) {
        const std::string& name = list[i];
        const std::string& value = list[i + 1];
        if (name == "-sca") options.sca = value;
        else if (name == "-vp") options.vp = value;
        else if (name == "-coding") options.coding = value;
        else if (name == "-srq" || name == "-alert" || name == "-split") {
            auto flag = tcl::get_boolean(value);
            if (!flag) return make_error(flag.error());
            (name == "-srq" ? options.srq : name == "-alert" ? options.alert : options.split) = *flag;
        } else if (name == "-catid" || name == "-pid") {
            auto octet = octet_option(name, value);
            if (!octet) return make_error(octet.error());
            (name == "-catid" ? options.catid : options.pid) = *octet;
        } else if (name == "-headers") {
            auto headers = header_option(value);
            if (!headers) return make_error(headers.error());
            options.headers = std::move(*headers);
        }
    }
    return options;
}

namespace {

using Slices = std::vector<std::pair<std::size_t, std::size_t>>;

// The parts a payload is cut into, as ranges of its characters; one range when it fits unsplit.
Result<Slices> slice_payload(const Payload& payload, const EncodeOptions& options) {
    const std::size_t h = header_size(options.headers);
    // A payload that fits together with the user headers goes out as one range, even when split is
    // off.
    if (payload.octets() + h <= kMaxUserData) return Slices{{0, payload.length()}};
    if (!options.split) return make_error("Unsplit message size exceeds limit");

    // Without user headers, the header still needs its length octet, so reserved is 1 + 5 = 6.
    // With user headers, the concatenation element adds 5 to their size.
    const std::size_t reserved = (h == 0 ? 1 : h) + kConcatenationSize;
    // Keeping at least 2 octets of room lets every part hold one UCS2 unit or two septets, so the
    // loop below advances.
    if (reserved + 2 > kMaxUserData) return make_error("Message headers leave no room for text");
    const std::size_t room = kMaxUserData - reserved;
    // 8 * room / 7 septets still pack into room octets: room 134 gives 153 septets, and (7 * 153 +
    // 7) / 8 = 134.
    const std::size_t part_size = payload.ucs2 ? room / 2 : 8 * room / 7;

    Slices slices;
    for (std::size_t from = 0; from < payload.length();) {
        const std::size_t to = payload.part_end(from, part_size);
        slices.emplace_back(from, to);
        // The check runs after adding, so the 256th part is the one that fails.
        if (slices.size() > kMaxParts) return make_error("Message too long: it needs more than 255 parts");
        from = to;
    }
    return slices;
}

} // namespace

Result<std::vector<std::string>> encode(std::string_view recipient, std::string_view text,
                                        const EncodeOptions& options, ReferenceCounter& counter) {
    auto payload = make_payload(text, options.coding);
    if (!payload) return make_error(payload.error());
    auto slices = slice_payload(*payload, options);
    if (!slices) return make_error(slices.error());
    // Only a payload that fits unsplit goes out without a concatenation element.
    if (slices->size() == 1 && payload->octets() + header_size(options.headers) <= kMaxUserData) {
        auto pdu = encode_one(recipient, *payload, options, options.headers);
        if (!pdu) return make_error(pdu.error());
        return std::vector<std::string>{std::move(*pdu)};
    }
    // Validate the addresses once, before a reference number is used up.
    if (auto check = encode_addr(recipient, false); !check) return make_error(check.error());
    // A nonzero catid fixes the reference; 0 means one is taken from counter, once for all parts.
    const int reference = options.catid != 0 ? options.catid : counter.uidbyte();
    std::vector<std::string> pdus;
    for (std::size_t k = 0; k < slices->size(); ++k) {
        Headers headers = options.headers;
        // Appended after the user headers: type 0, reference, part count and the 1-based part
        // number. This is the element parse1 reads back to join the parts.
        headers.push_back({0, static_cast<std::uint8_t>(reference), static_cast<std::uint8_t>(slices->size()),
                           static_cast<std::uint8_t>(k + 1)});
        const auto [from, to] = (*slices)[k];
        auto pdu = encode_one(recipient, payload->slice(from, to), options, headers);
        if (!pdu) return make_error(pdu.error());
        pdus.push_back(std::move(*pdu));
    }
    return pdus;
}

// The count uses the automatic coding and default options, so it can differ from encode run with
// other -coding, -headers or -split values.
Result<std::size_t> part_count(std::string_view text) {
    auto payload = make_payload(text, "auto");
    if (!payload) return make_error(payload.error());
    auto slices = slice_payload(*payload, EncodeOptions{});
    if (!slices) return make_error(slices.error());
    return slices->size();
}

Result<int> size(std::string_view hex) {
    auto bytes = hex_to_bytes(hex);
    if (!bytes) return make_error(bytes.error());
    if (bytes->empty() || static_cast<std::size_t>((*bytes)[0]) + 1 > bytes->size())
        return make_error("PDU shorter than its SMSC field");
    // The TPDU length is the total octets minus the SMSC length octet and the field it announces.
    // Example: 20 octets starting with 07 give 20 - 7 - 1 = 12.
    return static_cast<int>(bytes->size() - (*bytes)[0] - 1);
}

} // namespace dovrel::gsm::pdu
