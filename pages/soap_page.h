#pragma once
// "SOAP Web Service" (w50soap): whether the port's SOAP web service runs, on which address and HTTP
// port. The port is checked while it is typed (soap_port_validator.h).

#include "pages/page_form.h"

namespace dovrel::pages {

class SoapPage : public PageForm {
    Q_OBJECT
public:
    explicit SoapPage(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_port;
};

} // namespace dovrel::pages
