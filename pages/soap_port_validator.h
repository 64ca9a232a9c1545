#pragma once
// The check of the SOAP page's HTTP port while it is typed: the text an edit would produce must be
// empty or a decimal number from 2 to 65534; any other edit is refused (so a first "1" typed into an
// empty field is refused too). The page fills an emptied field with the default port.

#include <QValidator>

namespace dovrel::pages {

// Whether the whole text may stand in the field.
bool acceptable_soap_port_text(const QString& text);

class SoapPortValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

} // namespace dovrel::pages
