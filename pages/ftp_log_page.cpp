#include "pages/ftp_log_page.h"

#include "pages/gateway_links.h"

namespace dovrel::pages {

FtpLogPage::FtpLogPage(QWidget* parent)
    : PageForm({"x0cdftp", "Receive via Web (FTP)", "clickatell", Loading::defaults_first}, parent) {
    add_check(QStringLiteral("&Read SMS from FTP log file"), "use", "0");
    add_link(QStringLiteral("Order two-way messaging with FTP log API at %1").arg(QLatin1String(kGatewayDomain)),
             QStringLiteral("action.x0cdftp.signup"), QStringLiteral("signupLinkLabel"), [] { open_gateway_sign_up(); });
    add_entry(QStringLiteral("&User Name"), "user", "");
    add_entry(QStringLiteral("&Password"), "passwd", "", true);
    add_entry(QStringLiteral("&FTP Host"), "host", "");
    add_entry(QStringLiteral("File on &Server"), "filepath", "");
    add_check(QStringLiteral("Skip messages arriving between sessions"), "skip", "1");
    mark_help_topic();
}

} // namespace dovrel::pages
