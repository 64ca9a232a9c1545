#pragma once
// "Get SMS by e-mail" (x01bypop): the POP3 mailbox that a provider's e-mail gateway fills, the
// interval between checks, the connection's TLS, and a link that opens the e-mail format
// definitions file (DovrelEMF.txt of the port's run-as type) in a text editor. The password is a
// secret field: the dialog stores it protected.

#include "pages/page_form.h"

namespace dovrel::pages {

class Pop3Page : public PageForm {
    Q_OBJECT
public:
    explicit Pop3Page(QWidget* parent = nullptr);

    void set_port(platform::RunAs run_as, int port) override;
    Status set_data(const std::string& value) override;
    // An empty tls is left out, so that the reception decides by the port.
    Result<std::string> get_data() override;

    // The definitions file the link opens for the port shown.
    QString definitions_file() const;

private:
    // The link: the definitions file in a text editor, or a box saying that none could be started.
    void edit_definitions();

    platform::RunAs m_run_as = platform::RunAs::desktop;
    gu::ComboBox* m_tls;
};

} // namespace dovrel::pages
