#include "pages/smtp_page.h"

namespace dovrel::pages {

SmtpPage::SmtpPage(QWidget* parent) : PageForm({"x00smtp", "E-mail to SMS", "smtpgate", Loading::dictionary_alone}, parent) {
    add_check(QStringLiteral("&Enable SMTP to SMS gateway"), "enable", "0");
    add_check(QStringLiteral("&Accept local connections only"), "localonly", "1");
    add_entry(QStringLiteral("&TCP port number"), "port", "25");
    add_entry(QStringLiteral("&Add prefix to phone number:"), "prefix", "+");
    mark_help_topic();
}

} // namespace dovrel::pages
