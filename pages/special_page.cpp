#include "pages/special_page.h"

namespace dovrel::pages {

namespace page = settings::general;

SpecialPage::SpecialPage(QWidget* parent) : PageForm({std::string(page::kPage), "General", "contents", Loading::defaults_first}, parent) {
    add_check(QStringLiteral("&Download and delete ALL READ messages also"), page::kDeleteRead);
    add_check(QStringLiteral("Disable &tray icon context menu"), page::kDisableMenu);
    add_check(QStringLiteral("&Handle incoming calls as SMS"), page::kHandleIncoming);
    add_check(QStringLiteral("&Hang up on incoming call immediately"), page::kHangUp);
    add_check(QStringLiteral("&Optimize for throughput"), page::kBulkMode);
    add_entry(QStringLiteral("&Log size limit (bytes)"), page::kLogSizeLimit);
    add_list(QStringLiteral("&Text file output encoding"), page::kTextEncoding, {{"ansi", "ANSI"}, {"utf-8", "UTF-8"}}, 6);
    mark_help_topic();
}

} // namespace dovrel::pages
