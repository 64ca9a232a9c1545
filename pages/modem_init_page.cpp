/*
 * Adds one entry row for each field of the modem-init table, in table order, labelled by its
 * position.
 */
#include "pages/modem_init_page.h"

namespace dovrel::pages {

ModemInitPage::ModemInitPage(QWidget* parent)
    : PageForm({std::string(settings::modem_init::kPage), "Modem Init", "contents", Loading::dictionary_alone}, parent) {
    int row = 0;
    for (const settings::PageField& init : settings::modem_init::kInits) {
        // The pre-increment numbers labels from 1, so the first reads "Init string 1:" with 1 as
        // its underlined letter.
        add_entry(QStringLiteral("Init string &%1:").arg(++row), init);
    }
    mark_help_topic();
}

} // namespace dovrel::pages
