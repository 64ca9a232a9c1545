#pragma once
// Sends outgoing messages through the HTTP SMS gateway instead of the modem, without blocking the
// thread it lives in (the COMM thread): each request is one POST; the reply decides the confirmation.

#include "bus/outgoing_diverter.h"
#include "gateways/http/gateway_form.h"
#include "runtime/log_sink.h"
#include "runtime/settings_table.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QNetworkAccessManager;
class QNetworkReply;

namespace dovrel::gateways {

struct HttpGatewayOptions {
    // Scheme, host and optional port (and path prefix) of the gateway's API; the request goes to
    // this address + "/http/sendmsg". HTTPS with verified certificates unless an http:// address is set.
    QString address = QString::fromLatin1(settings::kDefaultGatewayAddress);
    // When set, asked at each wants(): the address configured now ("" for the one above), so a
    // changed setting takes effect on the next message without a restart.
    std::function<QString()> configured_address;
    // A gateway silent for this long (or not done after four times as long) confirms failure; the
    // time runs from the moment the post is handed to the network, never while it waits for a turn.
    int timeout_ms = 60000;
    // Posts on the wire at once; later ones wait, unfailed, until one of these ends. The network
    // layer opens no more connections per host than this, and it would time out the rest unsent.
    int max_posts_in_flight = 6;
    // The part of a reply that is read and logged.
    std::size_t max_reply_bytes = 64 * 1024;
};

class HttpSmsGateway : public QObject, public service::OutgoingDiverter {
    Q_OBJECT
public:
    explicit HttpSmsGateway(LogFn log, HttpGatewayOptions options = {}, QObject* parent = nullptr);
    ~HttpSmsGateway() override;

    bool wants(const service::PortConfiguration& config) override;
    // Posts the request with the settings of the last wants() that returned true.
    void send(const OutgoingRequest& request, std::function<void(SendStatus)> done) override;

    // The host the log names ("Sending via <host>").
    const std::string& host() const { return m_host; }
    // Posts not yet confirmed.
    int outstanding() const { return m_outstanding; }

private:
    struct Post;
    void load_http();
    void start_post(const std::shared_ptr<Post>& post);
    void start_waiting_posts();
    void confirm(const std::shared_ptr<Post>& post, bool sent);

    LogFn m_log;
    HttpGatewayOptions m_options;
    QString m_address;
    std::string m_host;
    std::optional<GatewaySettings> m_settings;
    QNetworkAccessManager* m_manager = nullptr;
    int m_outstanding = 0;
    int m_in_flight = 0;
    std::deque<std::shared_ptr<Post>> m_waiting;  // oldest first
};

} // namespace dovrel::gateways
