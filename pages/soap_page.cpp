/*
 * Gives the SOAP page its enable check, the bind address radios and the HTTP port entry. A
 * validator refuses each edit that would leave a port outside 2 to 65534. The page also watches
 * the entry's focus events, so that an emptied entry gets the default port back.
 */
#include "pages/soap_page.h"

#include "pages/soap_port_validator.h"

#include <QEvent>
#include <QLineEdit>

namespace dovrel::pages {

namespace soap_keys = settings::soap;

SoapPage::SoapPage(QWidget* parent) : PageForm({std::string(soap_keys::kPage), "SOAP Web Service", "contents", Loading::defaults_first}, parent) {
    add_check(QStringLiteral("&Enable SOAP WebService for this port"), soap_keys::kEnable);
    add_radios(soap_keys::kBind,
               {{"127.0.0.1", "Listen on 127.0.0.1 (localhost)"}, {"0.0.0.0", "Listen on all interfaces"}});
    m_port = add_entry(QStringLiteral("&HTTP port:"), soap_keys::kPort);
    // The validator is parented to the entry, so it is destroyed with the entry.
    m_port->setValidator(new SoapPortValidator(m_port));
    m_port->installEventFilter(this);
    mark_help_topic();
}

bool SoapPage::eventFilter(QObject* watched, QEvent* event) {
    // A change of focus fills an emptied field with the default port.
    if (watched == m_port && (event->type() == QEvent::FocusOut || event->type() == QEvent::FocusIn) &&
        m_port->text().isEmpty()) {
        // The text is set only while the entry is empty, so a typed port is never overwritten; for
        // example, clearing the entry and tabbing away gives 8090.
        m_port->setText(QString::fromLatin1(soap_keys::kPort.default_value));
    }
    // The event is never consumed here, so the base class still handles every event.
    return PageForm::eventFilter(watched, event);
}

} // namespace dovrel::pages
