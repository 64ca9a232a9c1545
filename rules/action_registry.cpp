/*
 * Keeps the handlers as code/handler pairs searched in order, so a second add for a code replaces
 * the first in place and keeps its position.
 */
#include "rules/action_registry.h"

namespace dovrel::rules {

void ActionRegistry::add(std::string code, ActionHandler handler) {
    for (auto& [c, h] : m_handlers) {
        if (c == code) {
            h = std::move(handler);
            return;
        }
    }
    m_handlers.emplace_back(std::move(code), std::move(handler));
}

const ActionHandler* ActionRegistry::find(std::string_view code) const {
    for (const auto& [c, h] : m_handlers) {
        if (c == code) return &h;
    }
    return nullptr;
}

} // namespace dovrel::rules
