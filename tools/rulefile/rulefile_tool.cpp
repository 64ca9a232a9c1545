// dovrel-rulefile: what the desktop editor would do for a port, from a script.
//   dovrel-rulefile write <out.dvr> <connection string> <records file>
//   dovrel-rulefile regset <HKLM|HKCU\key path> <value name> <value>
//   dovrel-rulefile show <file.dvr>
// The registry hives follow DOVREL_ROOT and XDG_CONFIG_HOME, as the service's do; rule files are
// enciphered under the installation's RuleFileKey, as the service reads them.

#include "platform/file_util.h"
#include "platform/registry.h"
#include "rules/rule_file.h"
#include "rules/rule_file_key.h"
#include "tools/rulefile/record_lines.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace dovrel;

namespace {

constexpr size_t kMaxRecordsFile = 4 * 1024 * 1024;

int fail(const std::string& text) {
    std::fprintf(stderr, "dovrel-rulefile: %s\n", text.c_str());
    return 1;
}

int write_rule_file(const std::string& out, const std::string& connection, const std::string& records_path) {
    auto text = platform::read_file_limited(records_path, kMaxRecordsFile);
    if (!text) return fail(records_path + ": " + text.error());
    auto records = tools::records_from_text(*text);
    if (!records) return fail(records_path + ": " + records.error());
    std::vector<std::string> lists;
    for (const auto& record : *records) lists.push_back(record.to_list());
    if (auto written = rules::fio_write(out, connection, lists, rules::rule_file_key(platform::Registry{})); !written) return fail(out + ": " + written.error());
    return 0;
}

int set_registry_value(const std::string& full_key, const std::string& name, const std::string& value) {
    auto key = platform::parse_registry_path(full_key);
    if (!key) return fail(key.error());
    platform::Registry registry;
    if (auto written = registry.write(key->first, key->second, name, value); !written) return fail(written.error());
    return 0;
}

int show_rule_file(const std::string& path) {
    auto lines = rules::fio_read(path, rules::rule_file_key(platform::Registry{}));
    if (!lines) return fail(path + ": " + lines.error());
    for (const auto& line : *lines) std::printf("%s\n", line.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "write") return write_rule_file(args[1], args[2], args[3]);
    if (args.size() == 4 && args[0] == "regset") return set_registry_value(args[1], args[2], args[3]);
    if (args.size() == 2 && args[0] == "show") return show_rule_file(args[1]);
    std::fprintf(stderr,
                 "usage: dovrel-rulefile write <out.dvr> <connection string> <records file>\n"
                 "       dovrel-rulefile regset <HKLM|HKCU\\key path> <value name> <value>\n"
                 "       dovrel-rulefile show <file.dvr>\n");
    return 2;
}
