#include "pages/plugins_page.h"

#include <QCheckBox>
#include <QLabel>

namespace dovrel::pages {

namespace {

QString capitalised(const std::string& name) {
    QString label = QString::fromStdString(name).toLower();
    if (!label.isEmpty()) label[0] = label[0].toUpper();
    return label;
}

} // namespace

PluginsPage::PluginsPage(const std::map<platform::RunAs, std::vector<platform::PluginFile>>& plugins, QWidget* parent)
    : PageForm({"z0apps", "Plugins", "contents", Loading::dictionary_alone}, parent) {
    for (const auto& [run_as, files] : plugins) {
        Offer& offer = m_offers[run_as];
        for (const auto& file : files) offer.widgets.push_back(add_check(capitalised(file.name), file.name, "0"));
        offer.fields = take_fields();
    }
    m_none = new QLabel(QStringLiteral("No plugin files for this port."), this);
    m_none->setObjectName(QStringLiteral("noPluginsLabel"));
    add_wide(m_none);
    mark_help_topic();
    set_port(platform::RunAs::desktop, 1);
}

std::unique_ptr<PluginsPage> PluginsPage::from_plugin_folders() {
    std::map<platform::RunAs, std::vector<platform::PluginFile>> plugins;
    bool any = false;
    for (platform::RunAs run_as : {platform::RunAs::desktop, platform::RunAs::machine}) {
        auto files = platform::list_plugin_files(platform::plugins_folder(run_as));
        if (!files) continue;  // no folder, or one we may not trust: no plugins from it
        any = any || !files->empty();
        plugins[run_as] = std::move(*files);
    }
    if (!any) return nullptr;
    return std::make_unique<PluginsPage>(plugins);
}

void PluginsPage::set_port(platform::RunAs run_as, int) {
    (void)take_fields();
    m_offering = false;
    for (auto& [type, offer] : m_offers) {
        const bool shown = type == run_as;
        for (QWidget* widget : offer.widgets) widget->setVisible(shown);
        if (!shown) continue;
        for (const Field& field : offer.fields) bind(field);
        m_offering = !offer.fields.empty();
    }
    m_none->setVisible(!m_offering);
}

Result<std::string> PluginsPage::get_data() {
    if (!m_offering) return std::string();
    return PageForm::get_data();
}

} // namespace dovrel::pages
