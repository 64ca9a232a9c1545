/*
 * Builds the port settings dialog's pages and hands each one to the dialog, which takes ownership
 * through the unique_ptr. The pages are added one after another in a fixed order. Only the Plugins
 * page is optional, and only the Password Protection page needs the context's password check and
 * window title.
 */
#include "pages/settings_pages.h"

#include "pages/ftp_log_page.h"
#include "pages/http_gateway_page.h"
#include "pages/locking_page.h"
#include "pages/log_filter_page.h"
#include "pages/modem_init_page.h"
#include "pages/pin_page.h"
#include "pages/plugins_page.h"
#include "pages/pop3_page.h"
#include "pages/smtp_page.h"
#include "pages/soap_page.h"
#include "pages/special_page.h"
#include "panel/port_settings_dialog.h"

namespace dovrel::pages {

void add_settings_pages(panel::PortSettingsDialog& dialog, const PagesContext& context) {
    dialog.add_page(std::make_unique<ModemInitPage>());
    dialog.add_page(std::make_unique<PinPage>());
    dialog.add_page(std::make_unique<SpecialPage>());
    dialog.add_page(std::make_unique<SoapPage>());
    dialog.add_page(std::make_unique<SmtpPage>());
    dialog.add_page(std::make_unique<Pop3Page>());
    dialog.add_page(std::make_unique<HttpGatewayPage>());
    dialog.add_page(std::make_unique<FtpLogPage>());
    dialog.add_page(std::make_unique<LogFilterPage>());
    // from_plugin_folders gives null when neither run-as folder offers a plugin, and then the
    // dialog gets no Plugins page.
    if (auto plugins = PluginsPage::from_plugin_folders()) dialog.add_page(std::move(plugins));
    dialog.add_page(std::make_unique<LockingPage>(context.password_check, context.main_title));
}

} // namespace dovrel::pages
