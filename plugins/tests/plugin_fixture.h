/*
 * Gives each test its own scratch plugin folder, named after the test, and a PluginHost whose
 * folder, log and push_sms callbacks lead back into this fixture, along with helpers to write
 * plugin files and to query what was logged or pushed. SetUp builds m_host, so every helper runs
 * after it. Each log line is stored as "topic|text", so lines_of can filter by topic and logged
 * can match a whole line.
 */
#pragma once
// A plugin folder of the test's own, a host that records its log lines and pushed requests, and the
// settings that enable plugins.

#include "plugins/plugin_host.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace dovrel::plugins {

class PluginFixture : public testing::Test {
public:
    void SetUp() override {
        // The test's own name in the folder name keeps one test's plugin files apart from
        // another's.
        m_folder = test::make_scratch_subdir("plugins-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        ::chmod(m_folder.c_str(), 0755);
        PluginHostOptions options;
        // The lambda reads m_folder each time the host asks, so a test that changes the field
        // changes what the host sees.
        options.folder = [this] { return m_folder; };
        options.log = [this](const std::string& topic, const std::string& text) { m_lines.push_back(topic + "|" + text); };
        options.push_sms = [this](const OutgoingRequest& request) { m_pushed.push_back(request); };
        m_host = std::make_unique<PluginHost>(std::move(options));
    }

    // Writes "<name>.app" in the folder; a name such as "../escape" lands outside it, and a mode
    // such as 0664 makes the file group-writable.
    void write_plugin(const std::string& name, const std::string& text, mode_t mode = 0644) {
        const std::string path = m_folder + "/" + name + ".app";
        // The temporary stream is flushed and closed at the end of this statement, before the
        // chmod.
        std::ofstream(path, std::ios::trunc) << text;
        ::chmod(path.c_str(), mode);
    }

    // The port settings with the "z0apps" page as given (a dictionary's list form).
    static tcl::DictEntries enabling(const std::string& page) { return {{"z1locking", "password {}"}, {"z0apps", page}}; }

    // Returns the text after the topic prefix, e.g. "PLUGINS|Loaded a" for topic "PLUGINS" gives
    // "Loaded a"; the "|" in the prefix keeps "PLUGINSX|..." out.
    std::vector<std::string> lines_of(const std::string& topic) const {
        std::vector<std::string> out;
        for (const std::string& line : m_lines) {
            if (line.rfind(topic + "|", 0) == 0) out.push_back(line.substr(topic.size() + 1));
        }
        return out;
    }

    bool logged(const std::string& line) const { return std::count(m_lines.begin(), m_lines.end(), line) > 0; }

    // A failed evaluation records a non-fatal failure and yields "", so the test goes on to its
    // later checks.
    std::string eval(const std::string& script) {
        auto result = m_host->evaluate(script);
        EXPECT_TRUE(result.ok()) << script << ": " << result.error();
        return result.value_or("");
    }

    std::string m_folder;
    std::vector<std::string> m_lines;
    std::vector<OutgoingRequest> m_pushed;
    std::unique_ptr<PluginHost> m_host;
};

} // namespace dovrel::plugins
