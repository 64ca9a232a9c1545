#pragma once
// The HTTP proxy as the environment names it (http_proxy, https_proxy, no_proxy, also upper case),
// the convention of Linux command-line tools and services alike.

#include <QNetworkProxyFactory>
#include <QString>
#include <QStringList>

namespace dovrel::gateways {

class EnvironmentProxyFactory : public QNetworkProxyFactory {
public:
    // Reads the environment once; later changes need a new factory.
    EnvironmentProxyFactory();

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;

    // True when no_proxy exempts the host ("*", a host, ".domain" or "domain" suffixes; ports ignored).
    static bool bypassed(const QString& host, const QStringList& no_proxy);

private:
    QString m_http_proxy;
    QString m_https_proxy;
    QStringList m_no_proxy;
};

} // namespace dovrel::gateways
