#include "pages/ftp_log_page.h"

#include "pages/gateway_links.h"

namespace dovrel::pages {

namespace page = settings::ftp_log;

FtpLogPage::FtpLogPage(QWidget* parent)
    : PageForm({std::string(page::kPage), "Receive via Web (FTP)", "clickatell", Loading::defaults_first}, parent) {
    add_check(QStringLiteral("&Read SMS from FTP log file"), page::kUse);
    add_link(QStringLiteral("Order two-way messaging with FTP log API at %1").arg(QLatin1String(kGatewayDomain)),
             QStringLiteral("action.x0cdftp.signup"), QStringLiteral("signupLinkLabel"), [] { open_gateway_sign_up(); });
    add_entry(QStringLiteral("&User Name"), page::kUser);
    add_entry(QStringLiteral("&Password"), page::kPassword, true);
    add_entry(QStringLiteral("&FTP Host"), page::kHost);
    add_entry(QStringLiteral("File on &Server"), page::kFilePath);
    add_check(QStringLiteral("Skip messages arriving between sessions"), page::kSkip);
    mark_help_topic();
}

} // namespace dovrel::pages
