#include "pages/pin_page.h"

namespace dovrel::pages {

PinPage::PinPage(QWidget* parent) : PageForm({"pin", "PIN Code", "contents", Loading::defaults_first}, parent) {
    add_entry(QStringLiteral("&PIN code (if needed):"), "pin", "", true);
    mark_help_topic();
}

} // namespace dovrel::pages
