#pragma once
// The port settings dialog: the Line Parameters page and the settings pages of the selected port, a
// page list when there are two or more pages, OK and Cancel. Opening reloads every page from the port
// key; OK writes the values of all pages in one registry write (all or none), then asks the port's
// service to re-read its configuration; Cancel writes nothing.

#include "panel/line_parameters_page.h"
#include "platform/data_protection.h"
#include "platform/port_paths.h"
#include "platform/registry.h"

#include <QDialog>

#include <map>
#include <memory>
#include <vector>

class QFrame;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace dovrel::panel {

class PortSettingsDialog : public QDialog {
    Q_OBJECT
public:
    PortSettingsDialog(const platform::Registry& registry, const platform::DataProtection& protection,
                       QWidget* parent = nullptr);
    ~PortSettingsDialog() override;

    // Adds a settings page; pages show after the Line Parameters page, sorted by key without regard to
    // case. A key already present is refused (false).
    bool add_page(std::unique_ptr<SettingsPage> page);

    // Opens the dialog for the port at the page with that key (the Line Parameters page when unknown).
    // anchor: the panel's Configure button, whose right edge and bottom the dialog lines up with.
    void open_for(platform::RunAs run_as, int port, const std::string& page_key = "basic", QWidget* anchor = nullptr);

    // Stored value of every page of the port (secret fields in plain text), or the page's defaults.
    std::map<std::string, std::string> current_settings(platform::RunAs run_as, int port) const;

    // OK: true when everything was written.
    bool save();
    void cancel();

    LineParametersPage* line_parameters_page() const { return m_line_page; }
    bool page_list_shown() const;
    std::string shown_page() const;
    void show_page(const std::string& key);
    std::vector<std::string> page_keys() const;

Q_SIGNALS:
    // After OK wrote the values: ask the port's service to re-read; rebuild the port list.
    void saved(platform::RunAs run_as, int port);

protected:
    void reject() override;

private:
    struct Entry;
    std::string value_name(const Entry& entry) const;
    Result<std::string> stored_value(platform::RunAs run_as, int port, const Entry& entry) const;
    void rebuild_page_list();
    void place_near(QWidget* anchor);

    const platform::Registry& m_registry;
    const platform::DataProtection& m_protection;
    std::vector<std::unique_ptr<Entry>> m_entries;
    LineParametersPage* m_line_page;
    QFrame* m_page_list;
    QVBoxLayout* m_page_list_layout;
    QStackedWidget* m_page_area;
    platform::RunAs m_run_as = platform::RunAs::desktop;
    int m_port = 1;
};

} // namespace dovrel::panel
