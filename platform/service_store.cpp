/*
 * Keeps service definitions as registry values, one key per service under kServicesKey in
 * HKEY_LOCAL_MACHINE. A definition is four values: DisplayName, Description, Start ("2" for
 * automatic, "3" for on demand) and ImagePath, the command line as a Tcl list. Every path checks
 * the name through exists or check_service_name before touching the registry. create refuses an
 * existing name. change reads, overlays the given fields and writes all four values back in one
 * step. names filters the subkeys by glob and sorts them.
 */
#include "platform/service_store.h"

#include "platform/name_rules.h"
#include "runtime/tcl_values.h"

#include <algorithm>

namespace dovrel::platform {

namespace {

std::string key_of(std::string_view name) { return std::string(kServicesKey) + "\\" + std::string(name); }

std::string no_such_service(std::string_view name) {
    return "service \"" + std::string(name) + "\" does not exist";
}

} // namespace

Status check_service_name(std::string_view name) {
    if (!is_plain_name(name)) return make_error("bad service name \"" + std::string(name) + "\"");
    return ok_status();
}

bool ServiceStore::exists(std::string_view name) const {
    // A name that is not plain is reported as missing without reaching the registry.
    return check_service_name(name).ok() && m_registry.key_exists(Hive::local_machine, key_of(name));
}

Result<ServiceDefinition> ServiceStore::read(std::string_view name) const {
    if (!exists(name)) return make_error(no_such_service(name));
    auto values = m_registry.values(Hive::local_machine, key_of(name));
    // A key that cannot be read is reported the same way as a missing one.
    if (!values.ok()) return make_error(no_such_service(name));
    ServiceDefinition definition;
    definition.name = std::string(name);
    // The default when the key has no Start value.
    definition.start_type = StartType::on_demand;
    // Value names are matched here with exact case, and any other values are ignored.
    for (const auto& [value_name, value] : *values) {
        if (value_name == "DisplayName") definition.display_name = value;
        if (value_name == "Description") definition.description = value;
        // Any Start other than "2" reads as on demand.
        if (value_name == "Start") definition.start_type = value == "2" ? StartType::automatic : StartType::on_demand;
        if (value_name == "ImagePath") {
            auto words = tcl::split_list(value);
            if (!words.ok()) return make_error("service \"" + std::string(name) + "\" has a bad command line");
            definition.command_line = std::move(words).value();
        }
    }
    return definition;
}

Status ServiceStore::write(const ServiceDefinition& definition) const {
    // write does not check the name; create checks it, and change only gets one that read
    // accepted.
    if (definition.command_line.empty() || definition.command_line.front().empty() ||
        definition.command_line.front()[0] != '/') {
        return make_error("the command line of a service must start with an absolute program path");
    }
    // Only the two texts are checked; the command line words go through merge_list.
    for (const auto& text : {definition.display_name, definition.description}) {
        if (has_control_characters(text)) {
            return make_error("a service's names may not hold control characters");
        }
    }
    // All four values go in one write_values call, so a reader never sees half a definition.
    return m_registry.write_values(Hive::local_machine, key_of(definition.name),
                                   {{"DisplayName", definition.display_name},
                                    {"ImagePath", tcl::merge_list(definition.command_line)},
                                    {"Start", definition.start_type == StartType::automatic ? "2" : "3"},
                                    {"Description", definition.description}});
}

Status ServiceStore::create(const ServiceDefinition& definition) const {
    Status name_ok = check_service_name(definition.name);
    if (!name_ok.ok()) return name_ok;
    if (exists(definition.name)) return make_error("service \"" + definition.name + "\" already exists");
    return write(definition);
}

Result<ServiceDefinition> ServiceStore::change(std::string_view name, const ServiceChanges& changes) const {
    auto definition = read(name);
    // The error from read is passed on unchanged.
    if (!definition.ok()) return definition;
    if (changes.display_name) definition->display_name = *changes.display_name;
    if (changes.command_line) definition->command_line = *changes.command_line;
    if (changes.start_type) definition->start_type = *changes.start_type;
    if (changes.description) definition->description = *changes.description;
    Status written = write(*definition);
    // write checks before it writes, so a rejected change leaves the stored definition as it was.
    if (!written.ok()) return make_error(written.error());
    return definition;
}

Status ServiceStore::remove(std::string_view name) const {
    if (!exists(name)) return make_error(no_such_service(name));
    return m_registry.delete_key(Hive::local_machine, key_of(name));
}

Result<std::vector<std::string>> ServiceStore::names(std::string_view pattern) const {
    auto subkeys = m_registry.subkeys(Hive::local_machine, kServicesKey);
    // A missing services key yields an empty list, not an error.
    if (!subkeys.ok()) return std::vector<std::string>{};
    std::vector<std::string> names;
    for (auto& name : *subkeys) {
        if (tcl::glob_match(pattern, name)) names.push_back(std::move(name));
    }
    // Sorted by byte rather than without regard to case, so "dovrel.COM10" comes before
    // "dovrel.COM2".
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace dovrel::platform
