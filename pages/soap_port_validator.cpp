/*
 * Checks the whole text of the SOAP port entry, and the validator accepts or refuses each edit
 * from that check alone, never reporting Intermediate.
 */
#include "pages/soap_port_validator.h"

namespace dovrel::pages {

bool acceptable_soap_port_text(const QString& text) {
    if (text.isEmpty()) return true;
    // Checking the length first keeps toInt within five digits, and a leading zero such as "080"
    // is refused.
    if (text.size() > 5 || text.front() == QLatin1Char('0')) return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    const int number = text.toInt();
    // "1" and "65535" fail these bounds, while "2" and "65534" pass.
    return number > 1 && number < 65535;
}

QValidator::State SoapPortValidator::validate(QString& input, int&) const {
    return acceptable_soap_port_text(input) ? Acceptable : Invalid;
}

} // namespace dovrel::pages
