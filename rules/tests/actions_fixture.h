#pragma once
// The engine fixture with every standard action type, and a helper that runs one action directly.

#include "rules/actions/standard_actions.h"
#include "rules/tests/engine_fixture.h"

namespace dovrel::rules::test {

class ActionsFixture : public EngineFixture {
protected:
    ActionsFixture() {
        ActionRegistry registry;
        register_standard_actions(registry);
        // Keeps the variables a run has at this step.
        registry.add("capture", [this](ActionCall& call) -> ActionResult {
            m_captured.push_back(call.variables);
            return ActionOutcome::Done;
        });
        RuleEngineServices services;
        services.log = [this](const std::string& topic, const std::string& text) {
            m_lines.push_back(topic + "|" + text);
        };
        services.push_sms = [this](const OutgoingRequest& request) { m_sent.push_back(request.to_list()); };
        services.show_status = [this](const std::string& text) { m_status.push_back(text); };
        services.now = [] { return std::string("2026/01/02 10:00:01"); };
        m_engine = std::make_unique<RuleEngine>(std::move(services), std::move(registry));
        m_engine->set_second(std::chrono::milliseconds(1));
    }

    // Runs one action of the given type with the variables, as a step would.
    ActionResult run(const std::string& type, tcl::DictEntries params, RuleVariables& variables) {
        ActionRecord record = make_action(type, std::move(params));
        const ActionHandler* handler = m_registry_view.find(type);
        ActionCall call{*m_engine, record, variables, 1};
        return (*handler)(call);
    }

    static RuleVariables vars(std::initializer_list<std::pair<std::string, std::string>> entries) {
        RuleVariables out;
        for (const auto& [k, v] : entries) out.set(k, v);
        return out;
    }

    bool logged(const std::string& line) const {
        return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
    }

    std::vector<std::string> m_status;
    std::vector<RuleVariables> m_captured;

private:
    static ActionRegistry standard() {
        ActionRegistry registry;
        register_standard_actions(registry);
        return registry;
    }
    ActionRegistry m_registry_view = standard();
};

} // namespace dovrel::rules::test
