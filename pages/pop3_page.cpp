/*
 * Gives the "Get SMS by e-mail" page its fields, a link that opens the run-as type's e-mail format
 * definitions file in a text editor, and special handling of the TLS choice. The page remembers
 * the run-as type that set_port last gave, and definitions_file builds the path from it. An empty
 * TLS value stands for "decide by the port": set_data clears the list before loading, and get_data
 * drops an empty tls entry from the stored dictionary.
 */
#include "pages/pop3_page.h"

#include "gateways/pop3/definitions_file.h"
#include "pages/text_editor_launch.h"
#include "widgets/combo_box.h"
#include "widgets/message_box.h"

namespace dovrel::pages {

namespace pop3_keys = settings::pop3;

// Loading::dictionary_alone means a stored value without a field keeps what the page showed, which
// is why set_data clears tls first.
Pop3Page::Pop3Page(QWidget* parent) : PageForm({std::string(pop3_keys::kPage), "Get SMS by e-mail", "popgate", Loading::dictionary_alone}, parent) {
    add_check(QStringLiteral("&Enable SMS reception via POP3"), pop3_keys::kEnable);
    add_entry(QStringLiteral("&Server name:"), pop3_keys::kHost);
    add_entry(QStringLiteral("&Port number:"), pop3_keys::kPort);
    add_entry(QStringLiteral("&User name:"), pop3_keys::kUserName);
    add_entry(QStringLiteral("Pass&word:"), pop3_keys::kPassword, true);
    add_entry(QStringLiteral("&Interval between checks (sec.):"), pop3_keys::kInterval);
    // The list is kept so that set_data can reset it; its empty key is the "By port" choice that
    // get_data leaves out.
    m_tls = add_list(QStringLiteral("&TLS:"), pop3_keys::kTls,
                     {{"", "By port (995: POP3S)"}, {"none", "None"}, {"starttls", "STARTTLS"}, {"pop3s", "POP3S"}});
    add_link(QStringLiteral("Edit e-mail format descriptions"), QStringLiteral("action.x01bypop.editEMF"),
             QStringLiteral("editEMFLinkLabel"), [this] { edit_definitions(); });
    mark_help_topic();
}

void Pop3Page::edit_definitions() {
    const QString file = definitions_file();
    // When an editor started, no box is shown.
    if (open_in_text_editor(file)) return;
    gu::MessageBox::warning(window(), window()->windowTitle(),
                            QStringLiteral("Can't start a text editor for %1.\n\n"
                                           "Set EDITOR to your editor; a text-mode editor needs x-terminal-emulator or "
                                           "TERMINAL, the desktop's default application needs xdg-open.")
                                .arg(file));
}

// Only the run-as type matters here, because the definitions file depends on it and not on the
// port number.
void Pop3Page::set_port(platform::RunAs run_as, int) { m_run_as = run_as; }

QString Pop3Page::definitions_file() const { return QString::fromStdString(pop3::definitions_path(m_run_as)); }

Status Pop3Page::set_data(const std::string& value) {
    // A value stored without tls leaves the choice to the port, whatever the page showed before.
    if (tcl::split_dict(value).ok()) m_tls->set_value(QString());
    // A value that does not split as a dictionary skips the reset, so the TLS choice is left as it
    // was.
    return PageForm::set_data(value);
}

Result<std::string> Pop3Page::get_data() {
    auto data = PageForm::get_data();
    // A failure of the base form is passed on unchanged.
    if (!data) return data;
    auto entries = tcl::split_dict(*data);
    if (!entries) return make_error(entries.error());
    // For example "enable 1 tls {} port 995" is stored as "enable 1 port 995", while "tls
    // starttls" is kept.
    std::erase_if(*entries, [](const auto& entry) { return entry.first == pop3_keys::kTls.name && entry.second.empty(); });
    return tcl::merge_dict(*entries);
}

} // namespace dovrel::pages
