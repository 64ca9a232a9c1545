/*
 * Gives the "E-mail to SMS" page its two check buttons and two entries, stored under the smtp
 * keys.
 */
#include "pages/smtp_page.h"

namespace dovrel::pages {

namespace smtp_keys = settings::smtp;

// Dictionary-alone loading: a stored value lacking prefix keeps the prefix shown last.
SmtpPage::SmtpPage(QWidget* parent) : PageForm({std::string(smtp_keys::kPage), "E-mail to SMS", "smtpgate", Loading::dictionary_alone}, parent) {
    add_check(QStringLiteral("&Enable SMTP to SMS gateway"), smtp_keys::kEnable);
    add_check(QStringLiteral("&Accept local connections only"), smtp_keys::kLocalOnly);
    add_entry(QStringLiteral("&TCP port number"), smtp_keys::kPort);
    add_entry(QStringLiteral("&Add prefix to phone number:"), smtp_keys::kPrefix);
    mark_help_topic();
}

} // namespace dovrel::pages
