#pragma once
// A rule engine with the flow actions plus a few test actions, a log that records every line, and
// a helper that lets the event loop run until the engine has nothing left to do.

#include "rules/actions/flow_actions.h"
#include "rules/rule_engine.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace dovrel::rules::test {

inline ActionRecord make_action(const std::string& type, tcl::DictEntries extra = {}, const std::string& info = "") {
    ActionRecord record{type, info.empty() ? type : info, "", {{"edit:condvar", ""}, {"edit:matchop", ""},
                                                               {"edit:matchval", ""}, {"edit:nofurther", "0"}}};
    for (auto& [k, v] : extra) record.set(k, v);
    return record;
}

inline IncomingRecord make_message(const std::string& text, const std::string& peer = "+49") {
    return IncomingRecord({{"text", text}, {"peer", peer}, {"timestamp", "26/01/02 10:00:00"}, {"smsc", "+4917"}});
}

class EngineFixture : public testing::Test {
protected:
    EngineFixture() {
        ActionRegistry registry;
        register_flow_actions(registry);
        registry.add("fail", [](ActionCall&) -> ActionResult { return make_error("it broke"); });
        registry.add("skip", [](ActionCall&) -> ActionResult { return ActionOutcome::Skipped; });
        registry.add("send", [](ActionCall& call) -> ActionResult {
            OutgoingRequest request;
            request.recipient = *call.variables.find("Sender");
            request.text = "ok";
            call.engine.push_sms(request);
            return ActionOutcome::Done;
        });
        RuleEngineServices services;
        services.log = [this](const std::string& topic, const std::string& text) {
            m_lines.push_back(topic + "|" + text);
        };
        services.push_sms = [this](const OutgoingRequest& request) { m_sent.push_back(request.to_list()); };
        services.now = [] { return std::string("2026/01/02 10:00:01"); };
        m_engine = std::make_unique<RuleEngine>(std::move(services), std::move(registry));
        m_engine->set_second(std::chrono::milliseconds(1));
    }

    void set_actions(std::vector<ActionRecord> actions) {
        m_engine->set_actions(std::make_shared<const ActionList>(std::move(actions)));
    }

    // Serves events until the engine has no scheduled step (or a generous deadline passes).
    void settle() {
        QElapsedTimer timer;
        timer.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        } while (m_engine->pending_count() > 0 && timer.elapsed() < 20000);
        QCoreApplication::processEvents();
    }

    // The ACTION lines (topic and text), without the arrival lines.
    std::vector<std::string> action_lines() const {
        std::vector<std::string> out;
        for (const auto& line : m_lines) {
            if (line.rfind("ACTION", 0) == 0 && line.find("|Beginning with ") == std::string::npos) out.push_back(line);
        }
        return out;
    }

    std::vector<std::string> m_lines;
    std::vector<std::string> m_sent;
    std::unique_ptr<RuleEngine> m_engine;
};

} // namespace dovrel::rules::test
