#pragma once
// Type code -> handler. The engine looks each action up here; a type without a handler fails as an
// action error when its condition holds.

#include "rules/action_handler.h"

#include <string>
#include <string_view>
#include <vector>

namespace dovrel::rules {

class ActionRegistry {
public:
    // Adds or replaces the handler of a type code.
    void add(std::string code, ActionHandler handler);
    const ActionHandler* find(std::string_view code) const;

private:
    std::vector<std::pair<std::string, ActionHandler>> m_handlers;
};

} // namespace dovrel::rules
