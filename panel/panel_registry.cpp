/*
 * Reads and writes the panel's own registry values and a port's stored values. The remembered
 * selection and the autocommit flag sit in per-user keys below the product key, while port values
 * are read from the hive that matches the port's run type, under that port's key. Values are text
 * parsed with Tcl integer and boolean rules, and a missing value is read as "", which fails to
 * parse and so falls back to nothing or to a default.
 */
#include "panel/panel_registry.h"

#include "runtime/settings_table.h"
#include "runtime/tcl_values.h"

namespace dovrel::panel {

using platform::Hive;

namespace {

const std::string kRecentKey = std::string(platform::kProductKey) + "\\Recent";
const std::string kSettingsKey = std::string(platform::kProductKey) + "\\Settings";
constexpr std::string_view kLastTypeValue = "LastType";
constexpr std::string_view kLastPortValue = "LastPort";
constexpr std::string_view kAutocommitValue = "autocommit";

} // namespace

std::optional<PanelSelection> PanelRegistry::last_selection() const {
    const auto recall = [&](std::string_view name) {
        // An absent value becomes "", which is no integer, so either value missing gives nullopt.
        return tcl::get_int(m_registry.read(Hive::current_user, kRecentKey, name).value_or(""));
    };
    auto type = recall(kLastTypeValue);
    auto port = recall(kLastPortValue);
    // Only run types 0 and 1 and ports 1 to kPortCount (32) pass; for example LastType 2 or
    // LastPort 0 discards the whole selection.
    if (!type || !port || (*type != 0 && *type != 1) || *port < 1 || *port > kPortCount) return std::nullopt;
    return PanelSelection{static_cast<platform::RunAs>(*type), *port};
}

Status PanelRegistry::remember_selection(const PanelSelection& selection) const {
    // Both values go to one write_values call, and its status is returned as it is.
    return m_registry.write_values(Hive::current_user, kRecentKey,
                                   {{std::string(kLastTypeValue), std::to_string(static_cast<int>(selection.type))},
                                    {std::string(kLastPortValue), std::to_string(selection.port)}});
}

bool PanelRegistry::autocommit() const {
    // A missing value, or one that is no Tcl boolean, counts as on, so autocommit stays on until
    // "0" is written.
    return tcl::get_boolean(m_registry.read(Hive::current_user, kSettingsKey, kAutocommitValue).value_or("")).value_or(true);
}

Status PanelRegistry::set_autocommit(bool on) const {
    return m_registry.write(Hive::current_user, kSettingsKey, kAutocommitValue, on ? "1" : "0");
}

std::optional<std::string> PanelRegistry::port_value(const PanelSelection& port, std::string_view name) const {
    // The hive follows the port's run type, so the same port number under the other type has its
    // own set of values.
    auto value = m_registry.read(platform::hive_of(port.type), platform::port_key(port.port), name);
    if (!value) return std::nullopt;
    return *value;
}

std::string PanelRegistry::line_parameters(const PanelSelection& port) const {
    return port_value(port, settings::kLineParametersValue).value_or(std::string(settings::kDefaultLineParameters));
}

std::string PanelRegistry::device(const PanelSelection& port) const {
    return platform::serial_device(m_registry, port.type, port.port);
}

bool PanelRegistry::has_own_device(const PanelSelection& port) const { return port_value(port, platform::kDeviceValue).has_value(); }

std::optional<std::string> PanelRegistry::last_file_name(const PanelSelection& port) const {
    return port_value(port, "LastFileName");
}

std::optional<std::string> PanelRegistry::last_file_mtime(const PanelSelection& port) const {
    return port_value(port, "LastFileMTime");
}

std::string PanelRegistry::last_message(const PanelSelection& port) const {
    return port_value(port, "lastMessage").value_or("");
}

std::optional<std::string> PanelRegistry::soap_page(const PanelSelection& port) const {
    return port_value(port, std::string(settings::kPageValuePrefix) + std::string(settings::soap::kPage));
}

} // namespace dovrel::panel
