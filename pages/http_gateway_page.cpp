/*
 * Builds the sending-gateway page: the account fields are bound to the page's dictionary, and the
 * address field lives outside it. The address is exchanged as a separate named port value through
 * set_port_value and port_value. Loading is dictionary alone.
 */
#include "pages/http_gateway_page.h"

#include "pages/gateway_links.h"

#include <QLineEdit>

namespace dovrel::pages {

namespace http_gateway_keys = settings::http_gateway;

HttpGatewayPage::HttpGatewayPage(QWidget* parent)
    : PageForm({std::string(http_gateway_keys::kPage), "Send via Web", "clickatell", Loading::dictionary_alone}, parent) {
    add_check(QStringLiteral("&Send messages via %1").arg(QLatin1String(kGatewayDomain)), http_gateway_keys::kUse);
    add_link(QStringLiteral("Sign up and get 10 free SMS credits"), QStringLiteral("action.x0ccgw.signup"),
             QStringLiteral("signupLinkLabel"), [] { open_gateway_sign_up(); });
    add_entry(QStringLiteral("&User Name"), http_gateway_keys::kUser);
    add_entry(QStringLiteral("&Password"), http_gateway_keys::kPassword, true);
    add_entry(QStringLiteral("&HTTP API Id"), http_gateway_keys::kApiId);
    add_entry(QStringLiteral("&From Phone"), http_gateway_keys::kFrom);

    // Not part of the page's dictionary: the port key's own value, read by the gateway for each message.
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("gatewayAddressLineEdit"));
    m_address->setPlaceholderText(QString::fromLatin1(settings::kDefaultGatewayAddress));
    // The field is never bound, so get_data leaves the address out; the caption is named
    // "gatewayAddressLabel".
    add_labelled(QStringLiteral("&Gateway address"), m_address, "gatewayAddress");
    mark_help_topic();
}

void HttpGatewayPage::set_port_value(const std::string& name, const std::optional<std::string>& stored) {
    // Any other value name is ignored, leaving the field as it was.
    if (name != settings::kGatewayAddressValue) return;
    // Remembers whether the port had an address, so port_value can tell a cleared address from one
    // never set.
    m_address_stored = stored.has_value();
    m_address->setText(QString::fromStdString(stored.value_or("")));
}

std::optional<std::string> HttpGatewayPage::port_value(const std::string& name) const {
    if (name != settings::kGatewayAddressValue) return std::nullopt;
    const std::string address = m_address->text().trimmed().toStdString();
    // Whitespace alone counts as empty after trimming. Example: field empty and nothing stored
    // gives nothing; field emptied while "host" was stored gives an empty string, not nothing.
    if (address.empty() && !m_address_stored) return std::nullopt;
    return address;
}

} // namespace dovrel::pages
