#pragma once
// "Receive via Web (FTP)" (x0cdftp): reading received messages from the gateway's log file on its FTP
// server: on or off, the account, host and file, and whether messages that arrived while the service
// was not running are skipped. The password is a secret field: the dialog stores it protected.

#include "pages/page_form.h"

namespace dovrel::pages {

class FtpLogPage : public PageForm {
    Q_OBJECT
public:
    explicit FtpLogPage(QWidget* parent = nullptr);
};

} // namespace dovrel::pages
