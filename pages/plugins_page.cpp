/*
 * Lists plugin files for each run-as kind: a check row per accepted plugin, defaulting to "0", and
 * a disabled box per refused file with its reason. Rows for all kinds are built up front. set_port
 * shows and binds only one kind's rows, so get_data writes just those fields, or an empty string
 * when that kind has no plugin. from_plugin_folders builds the page only when some readable folder
 * lists anything.
 */
#include "pages/plugins_page.h"

#include <QCheckBox>
#include <QLabel>

namespace dovrel::pages {

namespace {

QString capitalised(const std::string& name) {
    QString label = QString::fromStdString(name).toLower();
    // Lowercases, then raises the first letter: "SMSLOG" becomes "Smslog"; an empty name stays
    // empty.
    if (!label.isEmpty()) label[0] = label[0].toUpper();
    return label;
}

} // namespace

PluginsPage::PluginsPage(const std::map<platform::RunAs, platform::PluginFolderListing>& plugins, QWidget* parent)
    : PageForm({std::string(settings::plugins::kPage), "Plugins", "contents", Loading::dictionary_alone}, parent) {
    for (const auto& [run_as, listing] : plugins) {
        Offer& offer = m_offers[run_as];
        for (const auto& file : listing.plugins) offer.widgets.push_back(add_check(capitalised(file.name), file.name, "0"));
        // Moves the fields just bound into this kind's offer, leaving the page's own list empty
        // for the next kind.
        offer.fields = take_fields();
        for (const auto& file : listing.refused) {
            auto* refused = new QCheckBox(QStringLiteral("%1: not used, %2").arg(QString::fromStdString(file.file_name),
                                                                               QString::fromStdString(file.reason)),
                                          this);
            refused->setObjectName(QStringLiteral("refusedPluginCheckBox"));
            refused->setEnabled(false);
            add_wide(refused);
            offer.widgets.push_back(refused);
        }
    }
    m_none = new QLabel(QStringLiteral("No plugin files for this port."), this);
    m_none->setObjectName(QStringLiteral("noPluginsLabel"));
    add_wide(m_none);
    mark_help_topic();
    // Starts by showing the desktop kind; set_port ignores the second argument.
    set_port(platform::RunAs::desktop, 1);
}

std::unique_ptr<PluginsPage> PluginsPage::from_plugin_folders() {
    std::map<platform::RunAs, platform::PluginFolderListing> plugins;
    bool any = false;
    for (platform::RunAs run_as : {platform::RunAs::desktop, platform::RunAs::machine}) {
        auto listing = platform::read_plugin_folder(platform::plugins_folder(run_as));
        if (!listing) continue;  // no folder, or one we may not trust: no plugins from it
        any = any || !listing->plugins.empty() || !listing->refused.empty();
        plugins[run_as] = std::move(*listing);
    }
    // Folders that are readable but empty still give nullptr, so the dialog gets no page.
    if (!any) return nullptr;
    return std::make_unique<PluginsPage>(plugins);
}

void PluginsPage::set_port(platform::RunAs run_as, int) {
    (void)take_fields();
    m_offering = false;
    bool any_refused = false;
    for (auto& [type, offer] : m_offers) {
        const bool shown = type == run_as;
        for (QWidget* widget : offer.widgets) widget->setVisible(shown);
        if (!shown) continue;
        for (const Field& field : offer.fields) bind(field);
        m_offering = !offer.fields.empty();
        // Refused boxes are the widgets beyond the fields, so fewer fields than widgets means at
        // least one refused file.
        any_refused = offer.fields.size() < offer.widgets.size();
    }
    // The "no plugin files" label shows only when the kind has neither plugins nor refused files,
    // including a kind absent from m_offers.
    m_none->setVisible(!m_offering && !any_refused);
}

Result<std::string> PluginsPage::get_data() {
    // With no plugins for this kind, an empty string is returned instead of a dictionary of
    // remembered extras.
    if (!m_offering) return std::string();
    return PageForm::get_data();
}

} // namespace dovrel::pages
