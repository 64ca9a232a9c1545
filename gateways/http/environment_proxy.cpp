/*
 * Chooses a Qt proxy for each network request from the standard proxy environment variables. The
 * constructor reads http_proxy, https_proxy and no_proxy once, preferring the lower-case name, and
 * keeps the no_proxy entries trimmed and lower-cased. queryProxy picks the address by the
 * request's scheme, answers NoProxy when that address is empty or bypassed() exempts the peer
 * host, and otherwise turns the address text into exactly one proxy.
 */
#include "gateways/http/environment_proxy.h"

#include <QNetworkProxy>
#include <QUrl>

namespace dovrel::gateways {

namespace {

// An empty lower-case value counts as unset, so the upper-case variable is then used.
QString environment(const char* lower, const char* upper) {
    QString value = qEnvironmentVariable(lower);
    if (value.isEmpty())
        value = qEnvironmentVariable(upper);
    return value.trimmed();
}

QNetworkProxy proxy_from(const QString& text) {
    // "host:port" is common too; read it as an http:// address.
    const QUrl url = QUrl::fromUserInput(text.contains(QLatin1String("://")) ? text : QLatin1String("http://") + text);
    if (!url.isValid() || url.host().isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const bool socks = url.scheme().startsWith(QLatin1String("socks"));
    QNetworkProxy proxy(socks ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy, url.host(),
                        static_cast<quint16>(url.port(socks ? 1080 : 80)));
    // Credentials are set only when a user name is present; a password without a user is ignored.
    if (!url.userName().isEmpty()) {
        proxy.setUser(url.userName(QUrl::FullyDecoded));
        proxy.setPassword(url.password(QUrl::FullyDecoded));
    }
    return proxy;
}

} // namespace

EnvironmentProxyFactory::EnvironmentProxyFactory()
    : m_http_proxy(environment("http_proxy", "HTTP_PROXY")),
      m_https_proxy(environment("https_proxy", "HTTPS_PROXY")) {
    const QString no_proxy = environment("no_proxy", "NO_PROXY");
    for (const QString& entry : no_proxy.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!entry.trimmed().isEmpty())
            m_no_proxy << entry.trimmed().toLower();
    }
}

// Each entry is a copy, so truncating or trimming it never changes the caller's list.
bool EnvironmentProxyFactory::bypassed(const QString& host, const QStringList& no_proxy) {
    const QString name = host.toLower();
    for (QString entry : no_proxy) {
        if (entry == QLatin1String("*"))
            return true;
        const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
        // The port is cut only when there is exactly one colon and no "]": "internal.net:8080"
        // becomes "internal.net", a bare IPv6 address such as "::1" stays whole, and colon > 0
        // keeps ":80" from becoming empty.
        if (colon > 0 && !entry.contains(QLatin1Char(']')) && entry.count(QLatin1Char(':')) == 1)
            entry.truncate(colon);
        if (entry.startsWith(QLatin1Char('.')))
            entry.remove(0, 1);
        // The dot before the suffix keeps "badexample.com" from matching "example.com", while
        // "api.example.com" does match.
        if (name == entry || name.endsWith(QLatin1Char('.') + entry))
            return true;
    }
    return false;
}

QList<QNetworkProxy> EnvironmentProxyFactory::queryProxy(const QNetworkProxyQuery& query) {
    // Every scheme other than https uses the http_proxy address.
    const QString& address = query.url().scheme() == QLatin1String("https") ? m_https_proxy : m_http_proxy;
    if (address.isEmpty() || bypassed(query.peerHostName(), m_no_proxy))
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    return {proxy_from(address)};
}

} // namespace dovrel::gateways
