#pragma once
// The registry stand-in: two hives of keys that hold named string values.
//
// HKEY_CURRENT_USER lives under $XDG_CONFIG_HOME/dovrel/registry (else ~/.config/dovrel/registry),
// HKEY_LOCAL_MACHINE under <machine root>/registry (machine root: $DOVREL_ROOT, else /var/lib/dovrel).
// A key is a folder; its values are one file replaced atomically under an advisory lock, so that the
// editor, a running service and the send utility can write one key at the same time without losing
// each other's values. Key paths use "\" between names ("Software\Brannick\Dovrel\COM1"); key and
// value names compare without regard to case and keep the case they were created with. Values keep
// every byte (commas, backslashes, braces, line ends). Writing a value creates its key and parents.

#include "runtime/result.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dovrel::platform {

enum class Hive { current_user, local_machine };

// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE".
std::string hive_name(Hive hive);

// Splits "HKEY_CURRENT_USER\Software\X" (also HKCU / HKLM, any case) into hive and key path.
Result<std::pair<Hive, std::string>> parse_registry_path(std::string_view full_path);

struct RegistryRoots {
    std::string current_user;
    std::string local_machine;
    // The roots named by the environment (XDG_CONFIG_HOME, HOME, DOVREL_ROOT).
    static RegistryRoots from_environment();
};

// Values of one key in their stable order: the order in which they were first written.
using RegistryValues = std::vector<std::pair<std::string, std::string>>;

class Registry {
public:
    explicit Registry(RegistryRoots roots = RegistryRoots::from_environment());

    // Errors: "unable to open key: no such key", "unable to get value: no such value".
    Result<std::string> read(Hive hive, std::string_view key, std::string_view name) const;
    Status write(Hive hive, std::string_view key, std::string_view name, std::string_view value) const;
    // Several values in one atomic step, in the given order (the settings dialog's OK).
    Status write_values(Hive hive, std::string_view key, const RegistryValues& values) const;
    // A missing value or key is an error, as in the Windows registry.
    Status delete_value(Hive hive, std::string_view key, std::string_view name) const;
    // Removes the key with all its subkeys.
    Status delete_key(Hive hive, std::string_view key) const;

    bool key_exists(Hive hive, std::string_view key) const;
    Result<RegistryValues> values(Hive hive, std::string_view key) const;
    // Names of the direct subkeys, sorted without regard to case.
    Result<std::vector<std::string>> subkeys(Hive hive, std::string_view key) const;

    const RegistryRoots& roots() const { return m_roots; }

private:
    struct KeyLocation;
    Result<KeyLocation> locate(Hive hive, std::string_view key) const;
    Status create_key(const KeyLocation& location) const;
    template <typename Change>
    Status modify(Hive hive, std::string_view key, bool create, Change change) const;

    RegistryRoots m_roots;
};

} // namespace dovrel::platform
