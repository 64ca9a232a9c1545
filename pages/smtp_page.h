#pragma once
// "E-mail to SMS" (x00smtp): the port's SMTP server that turns mail into SMS: on or off, local
// connections only (on for a new port, so that it is no open relay), TCP port, and the prefix put
// before every recipient number.

#include "pages/page_form.h"

namespace dovrel::pages {

class SmtpPage : public PageForm {
    Q_OBJECT
public:
    explicit SmtpPage(QWidget* parent = nullptr);
};

} // namespace dovrel::pages
