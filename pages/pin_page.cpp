/*
 * Builds a single masked PIN entry, loaded defaults first, so each load starts from the field's
 * default before applying the stored value.
 */
#include "pages/pin_page.h"

namespace dovrel::pages {

PinPage::PinPage(QWidget* parent) : PageForm({std::string(settings::pin::kPage), "PIN Code", "contents", Loading::defaults_first}, parent) {
    add_entry(QStringLiteral("&PIN code (if needed):"), settings::pin::kPin, true);
    mark_help_topic();
}

} // namespace dovrel::pages
