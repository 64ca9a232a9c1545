/*
 * Parses one raw mail with GMime into the MailVariables that the format definitions see. CR LF
 * line ends are first reduced to LF. From (which must exist), Subject and To are collected with
 * every occurrence decoded to UTF-8, and the first mailbox of From and To gives an address and a
 * local part. The body is the first top-level text/plain part, or the only part of a single-part
 * mail; other top-level parts are listed as attachments by content type. entries then hands all of
 * it to the interpreter as name and value pairs.
 */
#include "gateways/pop3/mail_variables.h"

#include "runtime/ascii_text.h"
#include "runtime/gmime_objects.h"
#include "runtime/text.h"

#include <vector>

namespace dovrel::pop3 {

namespace {

// Valid UTF-8 for the interpreter: malformed bytes become U+FFFD.
std::string clean_utf8(const std::string& text) {
    // Valid text is returned unchanged; only invalid input takes the UTF-16 round trip.
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    return utf16_to_utf8(utf8_to_utf16(text));
}

// Every occurrence of a header, unfolded, with encoded words decoded.
std::vector<std::string> header_values(GMimeObject* object, const char* name) {
    std::vector<std::string> values;
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    const int count = g_mime_header_list_get_count(headers);
    for (int i = 0; i < count; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
        // Header names match case-insensitively, and each occurrence gives one value, in header
        // order.
        if (g_ascii_strcasecmp(g_mime_header_get_name(header), name) != 0) continue;
        const char* raw = g_mime_header_get_raw_value(header);
        gchar* unfolded = g_mime_utils_header_unfold(raw != nullptr ? raw : "");
        gchar* decoded = g_mime_utils_header_decode_text(nullptr, unfolded);
        std::string value = decoded != nullptr ? decoded : "";
        values.push_back(clean_utf8(std::string(trim(value, " \t\r\n"))));
        g_free(decoded);
        g_free(unfolded);
    }
    return values;
}

// Depth first: a group's members are searched in place, so a mailbox inside an earlier group wins
// over a later plain mailbox.
InternetAddressMailbox* first_mailbox(InternetAddressList* list) {
    if (list == nullptr) return nullptr;
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(address)) return INTERNET_ADDRESS_MAILBOX(address);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            if (auto* inner = first_mailbox(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)))) {
                return inner;
            }
        }
    }
    return nullptr;
}

// Address and local part of the first mailbox of the header's first occurrence.
void first_address(const std::vector<std::string>& values, std::string* address, std::string* local) {
    // Leaves both outputs untouched when the header is absent or holds no mailbox, so they keep
    // their earlier values.
    if (values.empty()) return;
    gmime::Ptr<InternetAddressList> list(internet_address_list_parse(nullptr, values.front().c_str()));
    InternetAddressMailbox* mailbox = first_mailbox(list.get());
    if (mailbox == nullptr) return;
    const char* addr = internet_address_mailbox_get_addr(mailbox);
    *address = clean_utf8(addr != nullptr ? addr : "");
    const auto at = address->rfind('@');
    *local = at == std::string::npos ? *address : address->substr(0, at);
}

// The part's content with its transfer encoding undone, converted from its character set to UTF-8.
std::string decoded_body(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (content == nullptr) return {};
    gmime::Ptr<GMimeStream> memory(g_mime_stream_mem_new());
    gmime::Ptr<GMimeStream> filtered(g_mime_stream_filter_new(memory.get()));
    const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    // Without a charset parameter, or when the filter cannot be created, the bytes pass
    // unconverted and clean_utf8 replaces any invalid sequences.
    if (charset != nullptr) {
        gmime::Ptr<GMimeFilter> convert(g_mime_filter_charset_new(charset, "UTF-8"));
        if (convert) g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), convert.get());
    }
    g_mime_data_wrapper_write_to_stream(content, filtered.get());
    // Flushing pushes out data still held inside the filters before the memory stream is read.
    g_mime_stream_flush(filtered.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory.get()));
    return clean_utf8(std::string(reinterpret_cast<const char*>(bytes->data), bytes->len));
}

std::string lower_content_type(GMimeObject* object) {
    GMimeContentType* type = g_mime_object_get_content_type(object);
    const char* media = g_mime_content_type_get_media_type(type);
    const char* sub = g_mime_content_type_get_media_subtype(type);
    // A missing type or subtype leaves that side empty, e.g. "/plain".
    return ascii_lower(std::string(media != nullptr ? media : "") + "/" + (sub != nullptr ? sub : ""));
}

std::string crlf_to_lf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly followed by LF is dropped: "a\r\nb\r" becomes "a\nb\r".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

} // namespace

tcl::DictEntries MailVariables::entries() const {
    tcl::DictEntries list = {{"from_localpart", from_localpart}, {"from_address", from_address}, {"from", from},
                             {"subject", subject},             {"body", body},                 {"to", to},
                             {"to_address", to_address},       {"to_localpart", to_localpart}};
    // Sent only when non-empty; ::emf::load_mail turns it into the Tcl array attachment, so a
    // script can test for it with info exists.
    if (!attachment.empty()) list.emplace_back("attachment", tcl::merge_dict(attachment));
    return list;
}

Result<MailVariables> mail_variables(std::string_view raw_mail) {
    gmime::ensure_initialised();
    const std::string text = crlf_to_lf(raw_mail);
    gmime::Ptr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
    gmime::Ptr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    gmime::Ptr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message) return make_error("not a MIME message");

    MailVariables mail;
    GMimeObject* top = GMIME_OBJECT(message.get());
    const auto from = header_values(top, "From");
    if (from.empty()) return make_error("no From header");
    // Each header variable holds every occurrence merged into one list value, not a plain string.
    mail.from = tcl::merge_list(from);
    first_address(from, &mail.from_address, &mail.from_localpart);
    mail.subject = tcl::merge_list(header_values(top, "Subject"));
    const auto to = header_values(top, "To");
    mail.to = tcl::merge_list(to);
    first_address(to, &mail.to_address, &mail.to_localpart);

    GMimeObject* body = g_mime_message_get_mime_part(message.get());
    GMimePart* text_part = nullptr;
    if (body != nullptr && GMIME_IS_MULTIPART(body)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(body);
        const int count = g_mime_multipart_get_count(multipart);
        // The loop ends at the first text/plain part, so parts after it are neither read nor
        // listed as attachments.
        for (int i = 0; i < count && text_part == nullptr; ++i) {
            GMimeObject* part = g_mime_multipart_get_part(multipart, i);
            const std::string type = lower_content_type(part);
            if (type == "text/plain" && GMIME_IS_PART(part)) {
                text_part = GMIME_PART(part);
                continue;
            }
            // Part numbers count top-level parts from 1. A later part of the same type replaces
            // the earlier id: image/png at indices 1 and 3 ends as "part 4". A nested multipart is
            // listed by its own type, not searched.
            const std::string id = "part " + std::to_string(i + 1);
            bool replaced = false;
            for (auto& [key, value] : mail.attachment) {
                if (key == type) {
                    value = id;
                    replaced = true;
                }
            }
            if (!replaced) mail.attachment.emplace_back(type, id);
        }
    } else if (body != nullptr && GMIME_IS_PART(body)) {
        // A single-part mail gives its only part as the body whatever its content type.
        text_part = GMIME_PART(body);
    }
    if (text_part == nullptr) return make_error("no text part");
    mail.body = decoded_body(text_part);
    return mail;
}

} // namespace dovrel::pop3
