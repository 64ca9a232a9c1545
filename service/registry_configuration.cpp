/*
 * Works out a port's identity and reads its configuration from the port key in the hive chosen by
 * run_as. Defaults are set first and individual values then override them. After that, every value
 * that names a settings page is added with its secret fields unprotected. store_last_message
 * writes the status line into the same key.
 */
#include "service/registry_configuration.h"

#include "platform/port_paths.h"

namespace dovrel::service {

ServiceIdentity service_identity(const PortLocation& port) {
    const platform::PortPaths paths = platform::port_paths(port.run_as, port.number);
    ServiceIdentity identity;
    identity.port = port.port_as_held;
    identity.service_type = static_cast<int>(port.run_as);
    identity.spool_base = paths.spool_base;
    identity.registry_path =
        platform::hive_name(platform::hive_of(port.run_as)) + "\\" + platform::port_key(port.number);
    identity.spool_dir = paths.spool_dir;
    return identity;
}

Result<RegistryConfiguration> read_port_configuration(const platform::Registry& registry,
                                                      const platform::DataProtection& protection,
                                                      const PortLocation& port, const LogFn& log) {
    const platform::Hive hive = platform::hive_of(port.run_as);
    const std::string key = platform::port_key(port.number);
    RegistryConfiguration read;
    read.rule_file = platform::port_paths(port.run_as, port.number).rule_file;
    read.config.port = port.port_as_held;
    // The defaults are set before the reads, so a missing LastFileName or line-parameter value
    // leaves them in place.
    read.config.line_parameters = settings::kDefaultLineParameters;
    if (auto last = registry.read(hive, key, "LastFileName")) read.last_file = *last;
    if (auto line = registry.read(hive, key, settings::kLineParametersValue)) read.config.line_parameters = *line;

    auto values = registry.values(hive, key);
    if (!values) {
        // No key: every optional feature is off. A key that cannot be read is said so, not taken for none.
        if (registry.key_exists(hive, key) && log) {
            log("MISC", "Registry key " + platform::hive_name(hive) + "\\" + key + " cannot be read (" +
                            values.error() + "): the port runs with default settings");
        }
        // The rule file and any values already read are still returned, with no pages.
        return read;
    }
    const platform::ProtectionScope scope = platform::protection_scope_of(port.run_as);
    for (const auto& [name, text] : *values) {
        auto page_key = page_key_of_value_name(name);
        // Values whose names do not map to a page key are skipped.
        if (!page_key) continue;
        auto plain = platform::unprotect_secret_fields(protection, scope, *page_key, text);
        if (!plain) {
            // The page stays as stored; the error text never holds the secret itself.
            if (log) log("BGERROR", "settings page " + *page_key + ": " + plain.error());
            // On failure the stored text is kept as the page, so the page still reaches the
            // workers.
            read.config.pages.emplace_back(*page_key, text);
            continue;
        }
        read.config.pages.emplace_back(*page_key, *plain);
    }
    return read;
}

bool store_last_message(const platform::Registry& registry, const PortLocation& port, const std::string& message) {
    // Only the write's success is returned; nothing is logged here.
    return registry.write(platform::hive_of(port.run_as), platform::port_key(port.number), "lastMessage", message).ok();
}

} // namespace dovrel::service
