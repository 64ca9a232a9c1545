/*
 * Takes the SMS text out of a raw mail with GMime. The message is parsed, and then one part is
 * decoded and trimmed at its end: either a body that is a single part of any type, or the first
 * text/plain part directly inside a multipart body. Decoding undoes the transfer encoding, turns
 * CRLF into LF and converts to UTF-8. An unparsable mail, or one without such a part, gives an
 * error, while a mail with no body part gives an empty string.
 */
#include "gateways/smtp/mail_text.h"

#include "runtime/gmime_objects.h"

namespace dovrel::smtp {

namespace {

bool is_utf8(const std::string& text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) != FALSE;
}

// Undeclared or unknown character sets: GMime's guess over the user charsets, ISO-8859-1 last.
std::string decode_8bit(const std::string& raw) {
    // The result is allocated by GMime and freed here; a null result gives an empty string.
    gchar* utf8 = g_mime_utils_decode_8bit(nullptr, raw.data(), raw.size());
    std::string text = utf8 != nullptr ? std::string(utf8) : std::string();
    g_free(utf8);
    return text;
}

std::string trim_right(std::string text) {
    size_t end = text.find_last_not_of(" \t\r\n\v\f");
    // If the text is all whitespace, npos erases everything; for Hi followed by a space and CRLF,
    // end is 1, and erasing from 2 leaves Hi.
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

// The part's content with its transfer encoding undone, converted to UTF-8.
std::string decoded_text(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (content == nullptr) {
        return {};
    }
    gmime::Ptr<GMimeStream> memory(g_mime_stream_mem_new());
    gmime::Ptr<GMimeStream> filtered(g_mime_stream_filter_new(memory.get()));
    g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), gmime::Ptr<GMimeFilter>(g_mime_filter_dos2unix_new(FALSE)).get());

    const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    // Only other declared charsets are converted; the comparison ignores case.
    if (charset != nullptr && g_ascii_strcasecmp(charset, "utf-8") != 0 && g_ascii_strcasecmp(charset, "us-ascii") != 0) {
        gmime::Ptr<GMimeFilter> to_utf8(g_mime_filter_charset_new(charset, "UTF-8"));
        // An unknown charset gives no filter; the bytes then pass as they are, and the UTF-8 check
        // below catches them.
        if (to_utf8) {
            g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), to_utf8.get());
        }
    }
    g_mime_data_wrapper_write_to_stream(content, filtered.get());
    // Flushing lets the filters write out what they still buffer before the bytes are read.
    g_mime_stream_flush(filtered.get());

    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory.get()));
    std::string text(reinterpret_cast<const char*>(bytes->data), bytes->len);
    // A declared charset that lies (8-bit bytes in "us-ascii", Latin-1 in "utf-8") still gives valid UTF-8.
    if (!is_utf8(text)) {
        text = decode_8bit(text);
    }
    return text;
}

bool is_text_plain(GMimeObject* object) {
    return g_mime_content_type_is_type(g_mime_object_get_content_type(object), "text", "plain") != FALSE;
}

} // namespace

Result<std::string> sms_text_from_mail(std::string_view message) {
    gmime::ensure_initialised();
    gmime::Ptr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(message.data(), message.size()));
    gmime::Ptr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    gmime::Ptr<GMimeMessage> mail(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!mail) {
        return make_error("Cannot parse the message");
    }
    GMimeObject* body = g_mime_message_get_mime_part(mail.get());
    if (body == nullptr) {
        return std::string();
    }
    // Only direct children are looked at, so a text part inside a nested multipart is not found.
    if (GMIME_IS_MULTIPART(body)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(body);
        int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i) {
            GMimeObject* part = g_mime_multipart_get_part(multipart, i);
            if (GMIME_IS_PART(part) && is_text_plain(part)) {
                return trim_right(decoded_text(GMIME_PART(part)));
            }
        }
        return make_error(no_text_part_error);
    }
    if (GMIME_IS_PART(body)) {
        return trim_right(decoded_text(GMIME_PART(body)));
    }
    return make_error(no_text_part_error);
}

} // namespace dovrel::smtp
