#pragma once
// The service panel's side of the registry: the choices it remembers for the user (type and port
// of the last refresh, "Auto apply new rules when saved") and what it shows of a port's values.
// Writes return the registry's result, for the panel to show a failure.

#include "platform/port_paths.h"
#include "platform/registry.h"
#include "runtime/result.h"

#include <optional>
#include <string>

namespace dovrel::panel {

inline constexpr int kPortCount = 32;

struct PanelSelection {
    platform::RunAs type = platform::RunAs::desktop;
    int port = 1;
    bool operator==(const PanelSelection&) const = default;
};

class PanelRegistry {
public:
    explicit PanelRegistry(const platform::Registry& registry) : m_registry(registry) {}

    // The type and port remembered at the last refresh; nothing when absent or out of range.
    std::optional<PanelSelection> last_selection() const;
    Status remember_selection(const PanelSelection& selection) const;
    // "Auto apply new rules when saved": on unless the user turned it off.
    bool autocommit() const;
    Status set_autocommit(bool on) const;

    // The port's line parameters as stored, else the default.
    std::string line_parameters(const PanelSelection& port) const;
    // The device the port uses: its own, else the default one.
    std::string device(const PanelSelection& port) const;
    // Whether the port names a device of its own.
    bool has_own_device(const PanelSelection& port) const;
    // The rule file the port's service was last given and its modification time, when recorded.
    std::optional<std::string> last_file_name(const PanelSelection& port) const;
    std::optional<std::string> last_file_mtime(const PanelSelection& port) const;
    // The service's last status message, "" when none.
    std::string last_message(const PanelSelection& port) const;
    // The SOAP page as stored, when it is.
    std::optional<std::string> soap_page(const PanelSelection& port) const;

private:
    std::optional<std::string> port_value(const PanelSelection& port, std::string_view name) const;

    const platform::Registry& m_registry;
};

} // namespace dovrel::panel
