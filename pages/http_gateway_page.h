#pragma once
// "Send via Web" (x0ccgw): whether outgoing messages go to the HTTP SMS gateway instead of the modem,
// the account there, and the gateway's address, which the port key keeps as its own value
// "GatewayAddress" (empty: the gateway's default address). The password is a secret field: the
// dialog stores it protected.

#include "pages/page_form.h"

namespace dovrel::pages {


class HttpGatewayPage : public PageForm {
    Q_OBJECT
public:
    explicit HttpGatewayPage(QWidget* parent = nullptr);

    std::vector<std::string> port_value_names() const override { return {std::string(settings::kGatewayAddressValue)}; }
    void set_port_value(const std::string& name, const std::optional<std::string>& stored) override;
    // The typed address; nothing when the field is empty and the port had no address stored.
    std::optional<std::string> port_value(const std::string& name) const override;

private:
    QLineEdit* m_address;
    bool m_address_stored = false;
};

} // namespace dovrel::pages
