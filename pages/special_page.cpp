/*
 * Gives the General page five check buttons, the log size entry and the encoding list, stored
 * under the general keys.
 */
#include "pages/special_page.h"

namespace dovrel::pages {

namespace general_keys = settings::general;

// Defaults-first loading: a stored value without hangup shows that field's default again.
SpecialPage::SpecialPage(QWidget* parent) : PageForm({std::string(general_keys::kPage), "General", "contents", Loading::defaults_first}, parent) {
    add_check(QStringLiteral("&Download and delete ALL READ messages also"), general_keys::kDeleteRead);
    add_check(QStringLiteral("Disable &tray icon context menu"), general_keys::kDisableMenu);
    add_check(QStringLiteral("&Handle incoming calls as SMS"), general_keys::kHandleIncoming);
    // "&Handle" and "&Hang up" share the Alt letter H, so Alt+H moves the focus without ticking
    // either one.
    add_check(QStringLiteral("&Hang up on incoming call immediately"), general_keys::kHangUp);
    add_check(QStringLiteral("&Optimize for throughput"), general_keys::kBulkMode);
    add_entry(QStringLiteral("&Log size limit (bytes)"), general_keys::kLogSizeLimit);
    add_list(QStringLiteral("&Text file output encoding"), general_keys::kTextEncoding, {{"ansi", "ANSI"}, {"utf-8", "UTF-8"}}, 6);
    mark_help_topic();
}

} // namespace dovrel::pages
