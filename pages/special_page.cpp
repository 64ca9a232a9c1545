#include "pages/special_page.h"

namespace dovrel::pages {

SpecialPage::SpecialPage(QWidget* parent) : PageForm({"special", "General", "contents", Loading::defaults_first}, parent) {
    add_check(QStringLiteral("&Download and delete ALL READ messages also"), "deleteread", "0");
    add_check(QStringLiteral("Disable &tray icon context menu"), "disablemenu", "0");
    add_check(QStringLiteral("&Handle incoming calls as SMS"), "handleincoming", "0");
    add_check(QStringLiteral("&Hang up on incoming call immediately"), "hangup", "1");
    add_check(QStringLiteral("&Optimize for throughput"), "bulkmode", "0");
    add_entry(QStringLiteral("&Log size limit (bytes)"), "lslimit", "");
    add_list(QStringLiteral("&Text file output encoding"), "textenc", "ansi", {{"ansi", "ANSI"}, {"utf-8", "UTF-8"}}, 6);
    mark_help_topic();
}

} // namespace dovrel::pages
