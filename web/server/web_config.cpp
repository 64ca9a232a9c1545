#include "web/server/web_config.h"

#include <charconv>

namespace dovrel::web {

Result<WebConfig> web_config_from_page(const std::optional<tcl::DictEntries>& page) {
    WebConfig config;
    if (!page) {
        return config;
    }
    for (const auto& [key, value] : *page) {
        if (key == "enable") {
            auto enable = tcl::get_boolean(value);
            if (!enable) {
                return make_error(enable.error());
            }
            config.enable = *enable;
        } else if (key == "port") {
            config.port = value;
        } else if (key == "bind") {
            config.bind = value;
        }
    }
    return config;
}

std::string web_start_arguments(const WebConfig& config) {
    return tcl::merge_list({"-port", config.port, "-ipaddr", config.bind});
}

WebThreadAction decide_web_thread(const std::optional<std::string>& running_arguments, const WebConfig& wanted) {
    if (!running_arguments) {
        return wanted.enable ? WebThreadAction::Start : WebThreadAction::None;
    }
    if (!wanted.enable) {
        return WebThreadAction::Stop;
    }
    return *running_arguments == web_start_arguments(wanted) ? WebThreadAction::Keep : WebThreadAction::Replace;
}

Result<int> parse_port(const std::string& port) {
    int number = -1;
    const char* end = port.data() + port.size();
    auto [ptr, ec] = std::from_chars(port.data(), end, number);
    if (port.empty() || ec != std::errc() || ptr != end || number < 0 || number > 65535) {
        return make_error("bad port \"" + port + "\"");
    }
    return number;
}

} // namespace dovrel::web
