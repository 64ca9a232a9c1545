// Test helper: writes <count> values "<prefix><i>" = "<i>" one by one into a key of the machine hive,
// and meanwhile deletes and rewrites a shared scratch subkey, so that parallel copies contend for the key.
#include "platform/registry.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    using namespace dovrel::platform;
    if (argc != 6) {
        std::fprintf(stderr, "usage: registry_writer USER_ROOT MACHINE_ROOT KEY PREFIX COUNT\n");
        return 2;
    }
    const Registry registry(RegistryRoots{argv[1], argv[2]});
    const std::string key = argv[3];
    const int count = std::stoi(argv[5]);
    for (int i = 0; i < count; ++i) {
        auto written = registry.write(Hive::local_machine, key, argv[4] + std::to_string(i), std::to_string(i));
        if (!written.ok()) {
            std::fprintf(stderr, "%s\n", written.error().c_str());
            return 1;
        }
        // Churn in a subkey: deleting a key under writers must not disturb its parent's values.
        (void)registry.write(Hive::local_machine, key + "\\Churn", "x", std::to_string(i));
        if (i % 5 == 0) (void)registry.delete_key(Hive::local_machine, key + "\\Churn");
    }
    return 0;
}
