/*
 * Diverts outgoing messages to an HTTP SMS gateway on the Qt event loop. wants() refreshes the
 * address and stores the gateway settings; send() encodes the form with those settings and queues
 * a Post. start_waiting_posts() releases queued posts while fewer than max_posts_in_flight are on
 * the wire. Each reply, deadline or unusable address ends in confirm(), which calls the caller's
 * callback once, frees an in-flight slot and logs the result. m_outstanding counts posts not yet
 * confirmed, and m_in_flight counts posts handed to the network.
 */
#include "gateways/http/http_sms_gateway.h"

#include "gateways/http/environment_proxy.h"
#include "runtime/tcl_values.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace dovrel::gateways {

namespace {

constexpr const char* kTopic = "IO-SENSE";

std::string host_of(const QString& address) {
    const QUrl url(address);
    std::string host = url.host().toStdString();
    if (url.port() != -1)
        host += ":" + std::to_string(url.port());
    return host.empty() ? address.toStdString() : host;
}

} // namespace

// Shared by the queue and the reply handlers; `finished` makes a second confirm() for the same
// post do nothing.
struct HttpSmsGateway::Post {
    OutgoingRequest request;
    std::function<void(SendStatus)> done;
    QUrl url;
    std::string form;
    std::string body;
    bool in_flight = false;
    bool finished = false;
};

HttpSmsGateway::HttpSmsGateway(LogFn log, HttpGatewayOptions options, QObject* parent)
    : QObject(parent), m_log(std::move(log)), m_options(std::move(options)), m_address(m_options.address), m_host(host_of(m_address)) {}

// Disconnecting the replies first keeps their finished handlers from calling confirm() while the
// manager deletes them.
HttpSmsGateway::~HttpSmsGateway() {
    // Posts still outstanding are dropped unconfirmed, as a request still queued at the end is;
    // their replies must not reach a half-destroyed gateway.
    if (m_manager) {
        for (QNetworkReply* reply : m_manager->findChildren<QNetworkReply*>())
            reply->disconnect(this);
        delete m_manager;
    }
}

// The address is reread on every call, so a changed setting applies from the next send(); an empty
// configured value falls back to options.address.
bool HttpSmsGateway::wants(const service::PortConfiguration& config) {
    if (m_options.configured_address) {
        QString address = m_options.configured_address();
        if (address.isEmpty()) address = m_options.address;
        if (address != m_address) {
            m_address = address;
            m_host = host_of(m_address);
        }
    }
    m_settings = gateway_settings(config);
    return m_settings.has_value();
}

// The manager is created on the first send and reused after that; it is parented to this gateway.
void HttpSmsGateway::load_http() {
    if (m_manager)
        return;
    m_manager = new QNetworkAccessManager(this);
    m_manager->setProxyFactory(new EnvironmentProxyFactory);
    // This policy follows redirects but never from https to http.
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

void HttpSmsGateway::send(const OutgoingRequest& request, std::function<void(SendStatus)> done) {
    m_log(kTopic, "Sending via " + m_host);
    load_http();
    auto post = std::make_shared<Post>();
    post->request = request;
    post->done = std::move(done);
    // Counted before either branch, because both paths end in confirm(), which decrements it.
    ++m_outstanding;

    QUrl url(m_address + QStringLiteral("/http/sendmsg"));
    const bool usable = url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
    // Without stored settings or with a non-HTTP address, the post is failed, but never inside
    // send() itself.
    if (!usable || !m_settings) {
        // Confirmed from the event loop, as a reply would be.
        QTimer::singleShot(0, this, [this, post] { confirm(post, false); });
        return;
    }
    // The form of this moment's settings, even when it leaves later.
    post->url = url;
    post->form = encode_form(build_gateway_form(request, *m_settings));
    m_waiting.push_back(post);
    start_waiting_posts();
}

void HttpSmsGateway::start_waiting_posts() {
    // Using max(1, …) lets a zero or negative limit still send one post at a time.
    while (!m_waiting.empty() && m_in_flight < std::max(1, m_options.max_posts_in_flight)) {
        auto post = std::move(m_waiting.front());
        m_waiting.pop_front();
        start_post(post);
    }
}

void HttpSmsGateway::start_post(const std::shared_ptr<Post>& post) {
    post->in_flight = true;
    ++m_in_flight;
    QNetworkRequest http_request(post->url);
    http_request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    // The transfer time-out restarts whenever data arrives, so the queue wait before start_post()
    // never counts against it.
    http_request.setTransferTimeout(m_options.timeout_ms);
    QNetworkReply* reply = m_manager->post(http_request, QByteArray::fromStdString(post->form));

    // A server that trickles bytes never trips the transfer time-out; this bounds the whole post.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    // Parented to the reply, so the timer is deleted with it; abort() leads to finished with an
    // error, which means failure.
    deadline->start(m_options.timeout_ms * 4);

    connect(reply, &QNetworkReply::readyRead, this, [this, reply, post] {
        // The min() prevents unsigned underflow. Example: a limit of 65536 with 65000 bytes kept
        // reads at most 536 more, and any further bytes are skipped.
        const std::size_t room = m_options.max_reply_bytes - std::min(post->body.size(), m_options.max_reply_bytes);
        const QByteArray chunk = reply->read(static_cast<qint64>(room));
        post->body.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
        if (reply->bytesAvailable() > 0)
            reply->skip(reply->bytesAvailable());
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, post] {
        // Deferred deletion, because the reply is still emitting this signal.
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // All three conditions are needed: a 500 page containing "ID:", or a 200 reply without it,
        // is a failure.
        const bool sent = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300 &&
                          post->body.find("ID:") != std::string::npos;
        confirm(post, sent);
    });
}

void HttpSmsGateway::confirm(const std::shared_ptr<Post>& post, bool sent) {
    if (post->finished)
        return;
    post->finished = true;
    --m_outstanding;
    if (post->in_flight) {
        --m_in_flight;
        // Its connection is free: the next waiting post goes out once this one has left.
        QTimer::singleShot(0, this, [this] { start_waiting_posts(); });
    }
    const std::string subject = tcl::merge_list({post->request.recipient, post->request.text});
    // The callback is moved out before it runs, so it runs at most once and the post no longer
    // holds it.
    auto done = std::move(post->done);
    if (done)
        done(sent ? SendStatus::Sent : SendStatus::Failed);
    if (sent) {
        m_log(kTopic, "sent " + subject + " via " + m_host + ": OK");
    } else {
        m_log(kTopic, "sending " + subject + " via " + m_host + ": ERROR");
        // The body is logged even when it is empty, as it is after a time-out.
        m_log(kTopic, "Clickatell server returned: " + post->body);
    }
}

} // namespace dovrel::gateways
