#pragma once
// "Plugins" (z0apps): one check button per plugin file "<name>.app" of the plugin folder of the
// port's run-as type (platform/plugin_files.h), labelled with the name capitalised; the field is the
// name, 1 to load the plugin. The folders are read once, when the page is made: files added later
// appear at the editor's next start. A port whose folder offers no plugin stores nothing here.
// Files that may not run (a name the service refuses, writable by others...) are listed disabled
// with the reason, so that the user learns why they cannot be enabled.

#include "pages/page_form.h"
#include "platform/plugin_files.h"

#include <map>
#include <memory>

namespace dovrel::pages {

class PluginsPage : public PageForm {
    Q_OBJECT
public:
    // plugins: the files of each run-as type's folder.
    explicit PluginsPage(const std::map<platform::RunAs, platform::PluginFolderListing>& plugins, QWidget* parent = nullptr);

    // The page over the plugin folders of both run-as types; none when neither offers a plugin.
    static std::unique_ptr<PluginsPage> from_plugin_folders();

    // Shows the check buttons of that run-as type's folder.
    void set_port(platform::RunAs run_as, int port) override;
    Result<std::string> get_data() override;

private:
    struct Offer {
        std::vector<Field> fields;
        std::vector<QWidget*> widgets;
    };
    std::map<platform::RunAs, Offer> m_offers;
    QLabel* m_none;
    bool m_offering = false;
};

} // namespace dovrel::pages
