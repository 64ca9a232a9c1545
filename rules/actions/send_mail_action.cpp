/*
 * Sends one plain-text mail through SMTP with libcurl, within the action itself. process_sendmail
 * requires all nine edit: keys, substitutes them, and builds the To and Bcc lists with
 * address_list; both lists become envelope recipients, but only To goes into the headers that
 * build_mail writes with GMime. During the transfer, libcurl's debug callback fills an RcptTrace
 * that pairs each RCPT command with the next reply and records 4xx and 5xx refusals, which are
 * logged afterwards. A failed substitution or an empty host skips the action; a libcurl failure is
 * the action's error.
 */
#include "rules/actions/send_mail_action.h"

#include "rules/rule_engine.h"
#include "rules/variable_substitution.h"
#include "runtime/gmime_objects.h"
#include "runtime/tcl_values.h"
#include "runtime/text.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace dovrel::rules {

namespace {

// With these limits a silent server holds the action for at most five minutes.
constexpr long kConnectTimeoutSeconds = 60;
constexpr long kTimeoutSeconds = 300;

// Every CR and LF is dropped, so a value placed in a header or in the envelope stays on one line.
std::string without_line_breaks(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != '\r' && c != '\n') out.push_back(c);
    }
    return out;
}

// Empty pieces are kept: "a,,b" gives "a", "", "b", and an empty text gives one empty piece.
std::vector<std::string> split_at(std::string_view text, std::string_view separators) {
    std::vector<std::string> out;
    size_t from = 0;
    while (true) {
        size_t at = text.find_first_of(separators, from);
        out.emplace_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return out;
        from = at + 1;
    }
}

// The replies to the RCPT commands, read from libcurl's protocol trace (the rest is dropped, so
// neither the password nor the message reaches anything).
struct RcptTrace {
    std::vector<std::string> pending;  // RCPT addresses sent, not yet answered
    std::vector<std::string> refused;  // "For <address>: <code> <text>"
};

// Each reply line of three or more characters is matched to the oldest pending address, which
// assumes replies come in the order the RCPT commands went out. For example, "550 no such user"
// for a@b gives "For a@b: 550 no such user".
int trace(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* rcpt = static_cast<RcptTrace*>(user);
    std::string_view text(data, size);
    if (type == CURLINFO_HEADER_OUT && text.rfind("RCPT TO:", 0) == 0) {
        std::string address(text.substr(8));
        address = without_line_breaks(address);
        if (!address.empty() && address.front() == '<') address.erase(0, 1);
        if (!address.empty() && address.back() == '>') address.pop_back();
        rcpt->pending.push_back(address);
    } else if (type == CURLINFO_HEADER_IN && !rcpt->pending.empty() && text.size() >= 3) {
        std::string reply = without_line_breaks(text);
        std::string address = rcpt->pending.front();
        rcpt->pending.erase(rcpt->pending.begin());
        if (reply[0] == '4' || reply[0] == '5') {
            std::string code = reply.substr(0, 3);
            std::string rest = reply.size() > 4 ? reply.substr(4) : std::string();
            rcpt->refused.push_back("For " + address + ": " + code + " " + rest);
        }
    }
    return 0;
}

// libcurl pulls the message in chunks through read_upload, so data must outlive curl_easy_perform.
struct Upload {
    const std::string* data;
    size_t offset = 0;
};

size_t read_upload(char* buffer, size_t size, size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    // Returns 0 once the whole message has been copied, which libcurl takes as the end of the
    // upload.
    size_t n = std::min(size * count, upload->data->size() - upload->offset);
    std::memcpy(buffer, upload->data->data() + upload->offset, n);
    upload->offset += n;
    return n;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

} // namespace

Result<std::string> address_list(const std::string& raw, const RuleVariables& variables, const LogFn& log) {
    std::vector<std::string> addresses;
    for (const std::string& piece : split_at(raw, ",;")) {
        auto value = varsubst(piece, true, variables, log);
        if (!value) return make_error(value.error());
        // A piece equal to its substitution held no reference; it is kept, untrimmed, only when it
        // is non-blank and contains "@".
        if (*value == piece) {
            std::string trimmed = tcl_trim(piece);
            if (!trimmed.empty() && trimmed.find('@') != std::string::npos) addresses.push_back(piece);
            continue;
        }
        size_t at = value->find('@');
        bool several = at != std::string::npos && value->find('@', at + 1) != std::string::npos;
        // A substituted value is read as a Tcl list when it has a brace or at least two "@", so
        // "a@x b@y" gives two addresses; otherwise it is one address, even with blanks in it.
        if (value->find('{') != std::string::npos || several) {
            auto parts = tcl::split_list(*value);
            if (!parts) return make_error(parts.error());
            for (auto& part : *parts) addresses.push_back(std::move(part));
        } else {
            addresses.push_back(*value);
        }
    }
    std::string out;
    for (const auto& address : addresses) {
        if (!out.empty()) out.push_back(',');
        out += without_line_breaks(address);
    }
    return out;
}

// For example, "Grüße" gives "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?=". A space becomes "_", and bytes from
// 0x80, controls and = ? _ " become "=" plus two upper-case hex digits; the word is never split,
// however long.
std::string word_encode_ifneeded(const std::string& text) {
    bool ascii = true;
    for (unsigned char c : text) ascii = ascii && c < 0x80;
    if (ascii) return text;
    static const char* hex = "0123456789ABCDEF";
    std::string out = "=?UTF-8?Q?";
    for (unsigned char c : text) {
        if (c == ' ') out.push_back('_');
        else if (c >= 0x80 || c < 0x20 || c == '=' || c == '?' || c == '_' || c == '"') {
            out.push_back('=');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "?=";
}

std::string build_mail(const MailMessage& mail) {
    gmime::ensure_initialised();
    // Bcc gets no header; those addresses reach the server only as envelope recipients in
    // process_sendmail.
    GMimeMessage* message = g_mime_message_new(TRUE);
    GMimeObject* object = GMIME_OBJECT(message);
    g_mime_object_set_header(object, "From", without_line_breaks(mail.from).c_str(), nullptr);
    g_mime_object_set_header(object, "To", without_line_breaks(mail.to).c_str(), nullptr);
    g_mime_object_set_header(object, "Subject", word_encode_ifneeded(without_line_breaks(mail.subject)).c_str(), nullptr);
    GDateTime* date = g_date_time_new_now_local();
    g_mime_message_set_date(message, date);
    g_date_time_unref(date);
    gchar* id = g_mime_utils_generate_message_id("dovrel.localhost");
    g_mime_message_set_message_id(message, id);
    g_free(id);

    GMimeTextPart* part = g_mime_text_part_new_with_subtype("plain");
    g_mime_text_part_set_text(part, mail.body.c_str());  // also sets charset=utf-8 for non-ASCII
    // Set explicitly, so a pure ASCII body declares utf-8 as well.
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", "utf-8");
    // Quoted-printable keeps a mostly-ASCII text readable and needs no 8-bit transport.
    bool ascii = std::all_of(mail.body.begin(), mail.body.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    g_mime_part_set_content_encoding(GMIME_PART(part), ascii ? GMIME_CONTENT_ENCODING_7BIT
                                                             : GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    g_mime_message_set_mime_part(message, GMIME_OBJECT(part));
    // The message holds its own reference to the part, so dropping this one keeps the part alive.
    g_object_unref(part);

    GMimeFormatOptions* options = g_mime_format_options_clone(nullptr);
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    gchar* text = g_mime_object_to_string(object, options);
    std::string out = text != nullptr ? text : "";
    g_free(text);
    g_mime_format_options_free(options);
    g_object_unref(message);
    return out;
}

ActionResult process_sendmail(ActionCall& call) {
    const LogFn& log = call.engine.log_fn();
    static const char* kKeys[] = {"edit:smtphost", "edit:smtpport", "edit:username", "edit:password", "edit:from",
                                  "edit:subj",     "edit:to",       "edit:bcc",      "edit:body"};
    // If any of the nine keys is missing, even bcc, the whole action is skipped.
    for (const char* key : kKeys) {
        if (!call.action.find(key)) return ActionOutcome::Skipped;
    }
    auto subst = [&](const char* key) { return varsubst(call.action.param(key), true, call.variables, log); };
    auto user = subst("edit:username");
    auto password = subst("edit:password");
    auto from = subst("edit:from");
    auto subject = subst("edit:subj");
    // Here a failed substitution skips the action rather than failing it.
    if (!user || !password || !from || !subject) return ActionOutcome::Skipped;
    auto to = address_list(call.action.param("edit:to"), call.variables, log);
    auto bcc = address_list(call.action.param("edit:bcc"), call.variables, log);
    if (!to || !bcc) return ActionOutcome::Skipped;
    auto body = varsubst(list_to_lines(call.action.param("edit:body")), true, call.variables, log);
    if (!body) return ActionOutcome::Skipped;
    const std::string host = call.action.param("edit:smtphost");
    std::string port = call.action.param("edit:smtpport");
    // Host and port are used as stored, without substitution; an empty port means 25.
    if (port.empty()) port = "25";
    if (host.empty()) return ActionOutcome::Skipped;

    // Both lists become envelope recipients; empty pieces, such as those from an empty Bcc, are
    // skipped below.
    std::string all = *to + "," + *bcc;
    std::unique_ptr<curl_slist, SlistDeleter> recipients;
    for (const std::string& address : split_at(all, ",")) {
        std::string trimmed = tcl_trim(address);
        if (trimmed.empty()) continue;
        // curl_slist_append returns the new head, so release and reset keep the list owned by
        // recipients.
        recipients.reset(curl_slist_append(recipients.release(), ("<" + trimmed + ">").c_str()));
    }
    const std::string message = build_mail(MailMessage{*from, *to, *bcc, *subject, *body});

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return make_error("SMTP client unavailable");
    RcptTrace rcpt;
    Upload upload{&message};
    const std::string url = "smtp://" + host + ":" + port;
    const std::string envelope_from = "<" + without_line_breaks(tcl_trim(*from)) + ">";
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, envelope_from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    // The transfer goes on as long as one recipient is accepted; refusals show only through the
    // trace.
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));  // STARTTLS when offered
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, read_upload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, kTimeoutSeconds);
    // Keeps libcurl from using signals for its timeouts, which matters in a multi-threaded
    // process.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // VERBOSE is needed for the debug callback to be called at all.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, trace);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &rcpt);
    // Login happens only with a non-blank user name; the password is then sent even if it is
    // empty.
    if (!tcl_trim(*user).empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user->c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password->c_str());
    }
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    CURLcode code = curl_easy_perform(c);
    // Refusals are logged before the result is checked, so they appear whether or not the transfer
    // succeeded.
    for (const auto& line : rcpt.refused) call.engine.log("SMTP-ERROR", line);
    if (code != CURLE_OK) {
        // The error buffer's text is used when libcurl filled it; otherwise the generic text for
        // the code.
        std::string text = error[0] != '\0' ? error : curl_easy_strerror(code);
        return make_error("Sending mail through " + host + ":" + port + " failed: " + text);
    }
    return ActionOutcome::Done;
}

} // namespace dovrel::rules
