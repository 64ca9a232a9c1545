// dovrel-rulefile: what the desktop editor would do for a port, from a script.
//   dovrel-rulefile write <out.dvr> <connection string> <records file>
//   dovrel-rulefile regset <HKLM|HKCU\key path> <value name> <value>
//   dovrel-rulefile show [--password] <file.dvr>
// The registry hives follow DOVREL_ROOT and XDG_CONFIG_HOME, as the service's do; rule files are
// enciphered under the installation's RuleFileKey, as the service reads them.

#include "platform/data_protection.h"
#include "platform/file_util.h"
#include "platform/port_paths.h"
#include "platform/registry.h"
#include "rules/rule_file.h"
#include "rules/rule_file_key.h"
#include "runtime/log_text.h"
#include "runtime/save_copy.h"
#include "runtime/settings_table.h"
#include "runtime/text.h"
#include "tools/rulefile/connection_mask.h"
#include "tools/rulefile/record_lines.h"

#include <cstdio>
#include <string>
#include <vector>

namespace dovrel {
namespace {

constexpr size_t kMaxRecordsFile = 4 * 1024 * 1024;

int fail(const std::string& text) {
    print_error_output("dovrel-rulefile: " + text);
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
    std::string stored = value;
    // A settings page's secret fields are stored protected, as the settings dialog stores them; the
    // service removes the protection when it reads the page.
    constexpr std::string_view page_prefix = settings::kPageValuePrefix;
    if (iequals_ascii(std::string_view(name).substr(0, page_prefix.size()), page_prefix)) {
        const platform::RunAs run_as =
            key->first == platform::Hive::local_machine ? platform::RunAs::machine : platform::RunAs::desktop;
        auto protected_page = platform::protect_secret_fields(platform::DataProtection(), platform::protection_scope_of(run_as),
                                                              name.substr(page_prefix.size()), value);
        if (!protected_page) return fail(name + ": " + protected_page.error());
        stored = std::move(*protected_page);
    }
    platform::Registry registry;
    if (auto written = registry.write(key->first, key->second, name, stored); !written) return fail(written.error());
    return 0;
}

// The connection string (the line after the magic one) is shown with its password hidden unless asked.
int show_rule_file(const std::string& path, bool with_password) {
    auto lines = rules::fio_read(path, rules::rule_file_key(platform::Registry{}));
    if (!lines) {
        const std::string copies = durable::kept_copies_note(path);
        return fail(path + ": " + lines.error() + (copies.empty() ? copies : "\n" + copies));
    }
    for (std::size_t i = 0; i < lines->size(); ++i) {
        const std::string line = i == 1 && !with_password ? tools::mask_connection_password((*lines)[i]) : (*lines)[i];
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

} // namespace
} // namespace dovrel

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "write") return dovrel::write_rule_file(args[1], args[2], args[3]);
    if (args.size() == 4 && args[0] == "regset") return dovrel::set_registry_value(args[1], args[2], args[3]);
    if (args.size() == 2 && args[0] == "show") return dovrel::show_rule_file(args[1], false);
    if (args.size() == 3 && args[0] == "show" && args[1] == "--password") return dovrel::show_rule_file(args[2], true);
    std::fprintf(stderr,
                 "usage: dovrel-rulefile write <out.dvr> <connection string> <records file>\n"
                 "       dovrel-rulefile regset <HKLM|HKCU\\key path> <value name> <value>\n"
                 "       dovrel-rulefile show [--password] <file.dvr>\n");
    return 2;
}
