/*
 * Parses modem replies into plain values: storage names from AT+CPMS=?, index and PDU pairs from
 * an AT+CMGL listing, the state from AT+CPIN?, and the SMSC-field split of a hex PDU. The parsers
 * report what they cannot use instead of failing outright. The listing returns skipped lines
 * beside its entries, and the storage parser falls back to ME and SM. Both PDU helpers go through
 * sca_field_octets, which checks the hex and the SMSC length octet before either one measures or
 * cuts the PDU.
 */
#include "gsm/modem/reply_parsers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

namespace dovrel::gsm {

namespace {

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Octet n is the hex pair at characters 2n and 2n+1: octet 0 of "0791..." is 0x07.
std::optional<int> hex_octet(std::string_view hex, std::size_t octet) {
    if (hex.size() < 2 * octet + 2) {
        return std::nullopt;
    }
    int value = 0;
    auto [end, ec] = std::from_chars(hex.data() + 2 * octet, hex.data() + 2 * octet + 2, value, 16);
    // The end check rejects a pair whose second character did not parse, such as "7g", which would
    // otherwise give 7.
    if (ec != std::errc() || end != hex.data() + 2 * octet + 2) {
        return std::nullopt;
    }
    return value;
}

// The SMSC field is its length octet plus that many octets: a PDU starting "07" has an 8-octet
// field. At least one TPDU octet must follow, so an 8-octet PDU starting "07" fails, because 1 + 7
// >= 8.
Result<int> sca_field_octets(std::string_view hex) {
    if (hex.empty() || hex.size() % 2 != 0
        || !std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
        // Only the first 40 characters are quoted, which keeps the error short for a long line.
        return make_error("not a hex PDU: \"" + std::string(hex.substr(0, 40)) + "\"");
    }
    auto sca = hex_octet(hex, 0);
    int octets = static_cast<int>(hex.size() / 2);
    if (!sca || 1 + *sca >= octets) {
        return make_error("PDU too short for its SMSC field");
    }
    return 1 + *sca;
}

} // namespace

std::vector<std::string> parse_cpms_test(std::string_view line, bool readable_only) {
    std::string text(line);
    if (readable_only) {
        // ")" then "," (blanks allowed) then "(": keep only the first list.
        for (std::size_t close = text.find(')'); close != std::string::npos; close = text.find(')', close + 1)) {
            std::size_t i = close + 1;
            if (i < text.size() && text[i] == ',') {
                ++i;
                while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
                    ++i;
                }
                if (i < text.size() && text[i] == '(') {
                    text.resize(close + 1);
                    break;
                }
            }
        }
    }
    std::set<std::string> names;
    bool unquoted = false;
    // Any "(" directly followed by an upper-case letter switches the whole line to unquoted
    // parsing.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '(' && is_upper(text[i + 1])) {
            unquoted = true;
        }
    }
    if (unquoted) {
        // Two-letter upper-case names inside parentheses.
        bool inside = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c == '(') {
                inside = true;
            } else if (c == ')') {
                inside = false;
            } else if (inside && is_upper(c) && i + 1 < text.size() && is_upper(text[i + 1])
                       && (i == 0 || !is_upper(text[i - 1])) && (i + 2 >= text.size() || !is_upper(text[i + 2]))) {
                names.insert(text.substr(i, 2));
            }
        }
    } else {
        // Upper-case words between double quotes.
        std::size_t open = text.find('"');
        while (open != std::string::npos) {
            std::size_t close = text.find('"', open + 1);
            if (close == std::string::npos) {
                break;
            }
            std::string word = text.substr(open + 1, close - open - 1);
            if (!word.empty() && std::all_of(word.begin(), word.end(), is_upper)) {
                names.insert(word);
            }
            // The search starts again after the closing quote, so the "," between `"ME","SM"` is
            // never read as a word; empty or lower-case words are dropped.
            open = text.find('"', close + 1);
        }
    }
    // With no name found, "ME" and "SM" are assumed, so a caller always has storages to try.
    if (names.empty()) {
        return {"ME", "SM"};
    }
    // The set makes the result sorted and free of duplicates.
    return {names.begin(), names.end()};
}

CmglList parse_cmgl_list(const std::vector<std::string>& lines) {
    CmglList list;
    auto is_header = [](const std::string& line) { return line.starts_with("+CMGL:"); };
    auto is_pdu = [](const std::string& line) {
        return std::all_of(line.begin(), line.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    };
    int pending = -1;  // index of a header still waiting for its PDU; -1 for none
    bool pending_without_index = false;
    std::string pending_header;
    for (const auto& line : lines) {
        if (is_header(line)) {
            // A second header before any PDU means the first one had none; it is recorded as
            // skipped, and the new header takes over.
            if (pending >= 0 || pending_without_index) {
                list.skipped.push_back("header without PDU: " + pending_header);
            }
            // Six characters are skipped, the length of "+CMGL:"; the index is the leading number
            // that follows.
            std::string_view rest = std::string_view(line).substr(6);
            while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) {
                rest.remove_prefix(1);
            }
            int index = 0;
            auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), index);
            pending_header = line;
            // A header without a leading number, such as "+CMGL: ,1", is tracked apart, so its PDU
            // is skipped instead of being paired with a stale index.
            pending_without_index = ec != std::errc() || end == rest.data();
            pending = pending_without_index ? -1 : index;
        } else if (!is_pdu(line) || (pending < 0 && !pending_without_index)) {
            // An unsolicited line nobody took, or a PDU line without a header.
            list.skipped.push_back("line outside a message: " + line);
        } else if (pending_without_index) {
            // Its slot is unknown: pairing it with another index could delete the wrong message.
            list.skipped.push_back("header without index: " + pending_header);
            pending_without_index = false;
        } else {
            // Example: "+CMGL: 3,0,,24" then "0791..." gives the entry {3, "0791..."}, and the
            // header is cleared, so a second PDU line is skipped.
            list.entries.push_back({pending, line});
            pending = -1;
        }
    }
    // A header on the last line never got its PDU.
    if (pending >= 0 || pending_without_index) {
        list.skipped.push_back("header without PDU: " + pending_header);
    }
    return list;
}

std::optional<std::string> parse_cpin_read(const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        if (line.starts_with("+CPIN:")) {
            // Six characters are skipped, the length of "+CPIN:", and only outer blanks are
            // trimmed: "+CPIN: SIM PIN " gives "SIM PIN". Only the first +CPIN line is read.
            std::string_view state = std::string_view(line).substr(6);
            while (!state.empty() && state.front() == ' ') {
                state.remove_prefix(1);
            }
            while (!state.empty() && state.back() == ' ') {
                state.remove_suffix(1);
            }
            return std::string(state);
        }
    }
    return std::nullopt;
}

Result<int> pdu_tpdu_length(std::string_view hex_pdu) {
    auto sca = sca_field_octets(hex_pdu);
    if (!sca) {
        return Error{sca.error()};
    }
    // Example: 26 octets whose SMSC field is 8 octets give a TPDU of 18.
    return static_cast<int>(hex_pdu.size() / 2) - *sca;
}

Result<std::string> pdu_without_sca(std::string_view hex_pdu) {
    auto sca = sca_field_octets(hex_pdu);
    if (!sca) {
        return Error{sca.error()};
    }
    // The SMSC field is cut as 2 hex characters per octet: for an 8-octet field, the first 16
    // characters go.
    return std::string(hex_pdu.substr(2 * static_cast<std::size_t>(*sca)));
}

} // namespace dovrel::gsm
