#include "pages/modem_init_page.h"

namespace dovrel::pages {

ModemInitPage::ModemInitPage(QWidget* parent)
    : PageForm({"modeminit", "Modem Init", "contents", Loading::dictionary_alone}, parent) {
    for (int row = 1; row <= 5; ++row) {
        add_entry(QStringLiteral("Init string &%1:").arg(row), "init" + std::to_string(row), row == 1 ? "+MODE=2" : "");
    }
    mark_help_topic();
}

} // namespace dovrel::pages
