#pragma once
// A rule table with named rows and an action dialog whose answers the test decides.

#include "editor/record_text.h"
#include "editor/rule_table.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dovrel::editor::test {

// A record as the editor writes one: type, information, condition, parameters.
inline Record make_record(const std::string& type, const std::string& info) {
    return {type, info, "", "edit:description {} edit:matchval {} edit:nofurther 0"};
}

class TableFixture : public ::testing::Test {
protected:
    void SetUp() override {
        table.set_action_dialog([this](const ActionDialogRequest& request) -> std::optional<ActionDialogAnswer> {
            requests.push_back(request);
            if (!next_answer) return std::nullopt;
            auto answer = *next_answer;
            return answer;
        });
        QApplication::clipboard()->clear();
    }

    // Rows named by their information text.
    void fill(const std::vector<std::string>& infos) {
        std::vector<Record> records;
        for (const auto& info : infos) records.push_back(make_record("store", info));
        table.load(records);
        table.clean_history();
    }

    std::vector<std::string> infos() const {
        std::vector<std::string> out;
        for (const auto& record : table.model()->records()) out.push_back(record.size() > 1 ? record[1] : "");
        return out;
    }

    std::string clipboard() const { return QApplication::clipboard()->text().toStdString(); }

    RuleTable table;
    std::optional<ActionDialogAnswer> next_answer;
    std::vector<ActionDialogRequest> requests;
};

using Infos = std::vector<std::string>;
using Positions = std::vector<int>;

} // namespace dovrel::editor::test
