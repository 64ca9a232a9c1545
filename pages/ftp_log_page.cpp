/*
 * Builds the FTP-log receiving page from PageForm rows, each bound to its settings key. It loads
 * defaults first, so a key missing from the stored dictionary shows its default rather than a
 * value left from an earlier load.
 */
#include "pages/ftp_log_page.h"

#include "pages/gateway_links.h"

namespace dovrel::pages {

namespace ftp_log_keys = settings::ftp_log;

FtpLogPage::FtpLogPage(QWidget* parent)
    : PageForm({std::string(ftp_log_keys::kPage), "Receive via Web (FTP)", "clickatell", Loading::defaults_first}, parent) {
    add_check(QStringLiteral("&Read SMS from FTP log file"), ftp_log_keys::kUse);
    // The link row binds no field, so it adds nothing to the dictionary; a click only opens the
    // gateway's sign-up page.
    add_link(QStringLiteral("Order two-way messaging with FTP log API at %1").arg(QLatin1String(kGatewayDomain)),
             QStringLiteral("action.x0cdftp.signup"), QStringLiteral("signupLinkLabel"), [] { open_gateway_sign_up(); });
    add_entry(QStringLiteral("&User Name"), ftp_log_keys::kUser);
    add_entry(QStringLiteral("&Password"), ftp_log_keys::kPassword, true);
    add_entry(QStringLiteral("&FTP Host"), ftp_log_keys::kHost);
    add_entry(QStringLiteral("File on &Server"), ftp_log_keys::kFilePath);
    add_check(QStringLiteral("Skip messages arriving between sessions"), ftp_log_keys::kSkip);
    mark_help_topic();
}

} // namespace dovrel::pages
