/*
 * Sends an HTTP GET or form POST built from an action's URL and up to thirty name/value pairs,
 * without waiting for the reply. process_http substitutes variables, encodes the pairs with
 * encode_form, accepts only http or https URLs with a host, and starts the request on the engine's
 * client from http_client. A finished handler on the engine stores the body and sets ERROR when no
 * HTTP status came back. It then resumes the run through schedule_step, unless the engine's
 * generation has changed. set_http_time_limit sets the transfer timeout for requests started after
 * it.
 */
#include "rules/actions/http_action.h"

#include "rules/rule_engine.h"
#include "rules/variable_substitution.h"
#include "runtime/tcl_values.h"
#include "runtime/text.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrl>

#include <atomic>
#include <mutex>

namespace dovrel::rules {

namespace {

constexpr int kMaxPairs = 30;
constexpr qint64 kBodyLimit = 16 * 1024 * 1024;
std::atomic<long long> g_time_limit_ms{60000};

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Each byte outside unreserved() becomes "%" and two lower-case hex digits; for example, "é" in
// UTF-8 (0xC3 0xA9) gives "%c3%a9".
void encode_into(std::string& out, std::string_view text) {
    static const char* hex = "0123456789abcdef";
    for (unsigned char c : text) {
        if (unreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else if (c == '\n') {
            out += "%0d%0a";
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
}

// The client of the engine's thread, made on first use (the system's proxy settings with it).
QNetworkAccessManager* http_client(RuleEngine& engine) {
    static const char* kName = "httpQueryClient";
    // Found by object name among the engine's direct children, so each engine reuses one client,
    // which is deleted along with the engine.
    auto* client = engine.findChild<QNetworkAccessManager*>(kName, Qt::FindDirectChildrenOnly);
    if (client == nullptr) {
        static std::once_flag proxy_once;
        std::call_once(proxy_once, [] { QNetworkProxyFactory::setUseSystemConfiguration(true); });
        client = new QNetworkAccessManager(&engine);
        client->setObjectName(kName);
        // Redirects are not followed: a 3xx reply reaches the handler with its own status and
        // body.
        client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return client;
}

// The URL with its references substituted: a reference that is the whole URL gives the URL as it
// is; elsewhere a value is percent-encoded, so that a message cannot change the URL's structure.
Result<std::string> substitute_url(const std::string& url, const RuleVariables& variables, const LogFn& log) {
    auto plain = varsubst(url, true, variables, log);  // logs and fails on an undefined name
    if (!plain) return plain;
    const std::string trimmed = tcl_trim(url);
    bool whole = false;
    // whole ends true only when the last reference spans the entire trimmed URL, for example one
    // reference with blanks around it.
    for_each_reference(trimmed, [&](const VariableReference& ref) {
        whole = ref.begin == 0 && ref.end == trimmed.size();
    });
    if (whole) return plain;
    std::string out;
    size_t copied = 0;
    // Literal text is copied raw and each value is percent-encoded, so a value "a&b=c" becomes
    // "a%26b%3Dc" and adds no query parameter. The dereference relies on varsubst having rejected
    // undefined names.
    for_each_reference(url, [&](const VariableReference& ref) {
        out.append(url, copied, ref.begin - copied);
        out += QUrl::toPercentEncoding(QString::fromStdString(*variables.find(ref.name))).toStdString();
        copied = ref.end;
    });
    out.append(url, copied);
    return out;
}

std::string body_text(QNetworkReply* reply) {
    QByteArray body = reply->readAll().left(kBodyLimit);
    const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    qsizetype at = type.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
    if (at >= 0) {
        // For example, "text/html; charset=\"ISO-8859-1\"; x=y" gives ISO-8859-1: it is cut at
        // ";", trimmed, and its quotes removed.
        QString charset = type.mid(at + 8).section(QLatin1Char(';'), 0, 0).trimmed().remove(QLatin1Char('"'));
        QStringDecoder decoder(charset.toUtf8().constData());
        // UTF-8, and charsets QStringDecoder does not know, keep the raw bytes; other charsets are
        // converted to UTF-8.
        if (decoder.isValid() && charset.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) != 0) {
            return QString(decoder(body)).toStdString();
        }
    }
    return body.toStdString();
}

} // namespace

std::string encode_form(const FormPairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out.push_back('&');
        encode_into(out, name);
        out.push_back('=');
        encode_into(out, value);
    }
    return out;
}

void set_http_time_limit(std::chrono::milliseconds limit) { g_time_limit_ms = limit.count(); }

ActionResult process_http(ActionCall& call) {
    RuleEngine& engine = call.engine;
    const LogFn& log = engine.log_fn();
    auto url = substitute_url(call.action.param("edit:url"), call.variables, log);
    if (!url) return make_error(url.error());
    std::string method = call.action.param("edit:method");

    FormPairs pairs;
    // Pairs are read from index 0 up to the first missing name, at most kMaxPairs. A name that
    // substitutes to blanks drops its pair without ending the loop.
    for (int i = 0; i < kMaxPairs; ++i) {
        auto name_raw = call.action.find("edit:paramname" + std::to_string(i));
        if (!name_raw) break;
        auto name = varsubst(*name_raw, true, call.variables, log);
        if (!name) return make_error(name.error());
        auto value = varsubst(call.action.param("edit:paramvalue" + std::to_string(i)), true, call.variables, log);
        if (!value) return make_error(value.error());
        if (tcl_trim(*name).empty()) continue;
        pairs.emplace_back(std::move(*name), std::move(*value));
    }
    std::string form = encode_form(pairs);
    std::string target = tcl_trim(*url);
    // A POST needs at least one pair and a method other than "GET"; without pairs the request is a
    // plain GET whatever the method says.
    bool post = !pairs.empty() && method != "GET";
    if (!pairs.empty() && !post) target += "?" + form;

    // StrictMode rejects unencoded characters, and the URL is checked before anything is logged or
    // sent.
    QUrl qurl = QUrl::fromEncoded(QByteArray::fromStdString(target), QUrl::StrictMode);
    const QString scheme = qurl.scheme().toLower();
    if (!qurl.isValid() || qurl.host().isEmpty()) return make_error("Unsupported URL: " + target);
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return make_error("Unsupported URL type \"" + scheme.toStdString() + "\"");
    }
    engine.log("ACTION", std::string(post ? "POST" : "GET") + " " + target);

    QNetworkRequest request(qurl);
    request.setTransferTimeout(static_cast<int>(g_time_limit_ms.load()));
    QNetworkAccessManager* client = http_client(engine);
    QNetworkReply* reply = nullptr;
    if (post) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
        reply = client->post(request, QByteArray::fromStdString(form));
    } else {
        reply = client->get(request);
    }
    // The abort ends the reply early; it still finishes through the handler below.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kBodyLimit) reply->abort();
    });

    auto nofurther = tcl::get_boolean(call.action.param("edit:nofurther"));
    int position = nofurther && *nofurther ? -1 : call.next_position;
    const std::string save = tcl_trim(call.action.param("edit:save"));
    // Captured, together with a copy of the variables, because the handler runs after process_http
    // has returned.
    const std::uint64_t generation = engine.generation();
    QObject::connect(reply, &QNetworkReply::finished, &engine,
                     [&engine, reply, variables = call.variables, position, save, generation]() mutable {
        reply->deleteLater();
        // The rules were re-read meanwhile: this run belongs to a table that is gone.
        if (engine.generation() != generation) return;
        // Any HTTP status counts as an answer, 4xx and 5xx included; only a reply with no status
        // sets ERROR.
        const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        std::string body = answered ? body_text(reply) : std::string();
        // The save variable is set even on failure, to an empty string, so no earlier value is
        // left in it.
        if (!save.empty()) variables.set(save, body);
        if (!answered) {
            std::string error = "HTTP query failed: " + reply->errorString().toStdString();
            variables.set("ERROR", error);
            engine.log("ACTION-ERROR", "  Action Error: " + error);
        }
        engine.schedule_step(std::move(variables), position);
    });
    return ActionOutcome::Continued;
}

} // namespace dovrel::rules
