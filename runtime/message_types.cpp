/*
 * Implements IncomingRecord's ordered dictionary and OutgoingRequest's Tcl list form.
 * IncomingRecord searches its field list linearly, so the first matching key wins and set keeps
 * each key's position. to_list writes the fixed options in a set order, then other_options;
 * from_list reads the words after recipient and text in option/value pairs. The journal and table
 * fields stay out of the list form in both directions.
 */
#include "runtime/message_types.h"

#include <algorithm>

namespace dovrel {

bool is_known_confirm_kind(std::string_view kind) { return kind == kSoapConfirmKind; }

bool names_a_recipient(std::string_view recipient) {
    // Only digits count: spaces, plus signs and punctuation alone name nobody, so "(-)" gives
    // false.
    return std::any_of(recipient.begin(), recipient.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string IncomingRecord::get(std::string_view key) const {
    for (const auto& [k, v] : m_fields) {
        // Returns the value of the first entry with this key.
        if (k == key) return v;
    }
    return {};
}

bool IncomingRecord::has(std::string_view key) const {
    for (const auto& entry : m_fields) {
        if (entry.first == key) return true;
    }
    return false;
}

void IncomingRecord::set(std::string_view key, std::string value) {
    for (auto& [k, v] : m_fields) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    // A new key goes to the end, so the earlier keys keep their order.
    m_fields.emplace_back(std::string(key), std::move(value));
}

Result<IncomingRecord> IncomingRecord::from_dict(std::string_view dict) {
    auto fields = tcl::split_dict(dict);
    if (!fields) return make_error(fields.error());
    return IncomingRecord(std::move(*fields));
}

std::string OutgoingRequest::to_list() const {
    std::vector<std::string> words{recipient, text};
    // -alert is written only when true and -sca only when non-empty, so defaults take no words.
    // dbid and filename are written whenever set, even when empty.
    if (alert) {
        words.push_back("-alert");
        words.push_back("1");
    }
    if (!sca.empty()) {
        words.push_back("-sca");
        words.push_back(sca);
    }
    if (dbid) {
        words.push_back("-dbid");
        words.push_back(*dbid);
    }
    if (filename) {
        words.push_back("-filename");
        words.push_back(*filename);
    }
    if (callback) {
        words.push_back("-callback");
        // The callback travels as one word holding a two-element list: kind soap and key k give
        // the word "soap k".
        words.push_back(tcl::merge_list({callback->kind, callback->key}));
    }
    for (const auto& [option, value] : other_options) {
        words.push_back(option);
        words.push_back(value);
    }
    return tcl::merge_list(words);
}

Result<OutgoingRequest> OutgoingRequest::from_list(std::string_view list) {
    auto words = tcl::split_list(list);
    if (!words) return make_error(words.error());
    // After recipient and text the words must pair up: two words is a valid request, while three,
    // as in {123 hi -sca}, leaves an option without a value.
    if (words->size() < 2) return make_error("an outgoing message needs a recipient and a text");
    if (words->size() % 2 != 0) return make_error("option without a value in outgoing message");
    OutgoingRequest request;
    request.recipient = (*words)[0];
    request.text = (*words)[1];
    for (size_t i = 2; i < words->size(); i += 2) {
        const std::string& option = (*words)[i];
        const std::string& value = (*words)[i + 1];
        if (option == "-alert") {
            // A value tcl::get_boolean rejects fails the whole request.
            auto flag = tcl::get_boolean(value);
            if (!flag) return make_error(flag.error());
            request.alert = *flag;
        } else if (option == "-sca") {
            request.sca = value;
        } else if (option == "-dbid") {
            request.dbid = value;
        } else if (option == "-filename") {
            request.filename = value;
        } else if (option == "-callback") {
            // The target must be a two-element list whose kind is known (only soap); anything else
            // fails the request instead of being kept.
            auto target = tcl::split_list(value);
            if (!target || target->size() != 2 || !is_known_confirm_kind((*target)[0])) {
                return make_error("unknown confirmation target: " + value);
            }
            request.callback = ConfirmTarget{(*target)[0], (*target)[1]};
        } else {
            // Unknown options are kept in the order given; a repeated known option keeps its last
            // value.
            request.other_options.emplace_back(option, value);
        }
    }
    return request;
}

} // namespace dovrel
