#include "pages/smtp_page.h"

namespace dovrel::pages {

namespace page = settings::smtp;

SmtpPage::SmtpPage(QWidget* parent) : PageForm({std::string(page::kPage), "E-mail to SMS", "smtpgate", Loading::dictionary_alone}, parent) {
    add_check(QStringLiteral("&Enable SMTP to SMS gateway"), page::kEnable);
    add_check(QStringLiteral("&Accept local connections only"), page::kLocalOnly);
    add_entry(QStringLiteral("&TCP port number"), page::kPort);
    add_entry(QStringLiteral("&Add prefix to phone number:"), page::kPrefix);
    mark_help_topic();
}

} // namespace dovrel::pages
