#pragma once
// The application plugins of a port's service: scripts "<name>.app" that see every incoming message
// before the rules run. They live in one full (not safe) Tcl interpreter of the DB thread, each in
// its namespace ::plugins::<name>, and offer there the command `incoming_sms record`. They may call
// `LOG topic message` and `push_sms recipient text ?-option value ...?`; `after` and file events work
// (the thread's Qt event loop runs Tcl's events).
//
// A plugin runs with the service's rights: the folder and each file are loaded only when owned by
// root or the service's user and not writable by group or others. A plugin that fails to load, or
// whose hook raises an error, gets one PLUGINS log line with the error; the other plugins and the
// rules still run. A plugin that blocks holds the DB thread (rules, spools, mail server) as long.
//
// Belongs to the thread that first loads plugins; nothing here is thread-safe.

#include "runtime/interpreter.h"
#include "runtime/log_sink.h"
#include "runtime/message_types.h"
#include "runtime/tcl_commands.h"
#include "runtime/tcl_values.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace dovrel::plugins {

inline constexpr const char* kLogTopic = "PLUGINS";

struct PluginHostOptions {
    // The plugin folder, asked at each load; an empty answer loads no plugin.
    std::function<std::string()> folder;
    LogFn log;
    PushSmsFn push_sms;
    // The thread's name in background-error lines ("DB" gives "DB thread - ...").
    std::string thread_name = "DB";
    std::size_t max_file_bytes = 1024 * 1024;
};

class PluginHost {
public:
    explicit PluginHost(PluginHostOptions options);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // load_plugins settings: unloads every plugin (the namespace ::plugins with all in it), then loads
    // the ones the settings' "z0apps" page enables, in its order, logging "Loaded <name>" for each.
    void load_plugins(const tcl::DictEntries& settings);

    // The hook before a rule run: every loaded plugin's incoming_sms with the record's dictionary, in
    // load order. What a plugin does with it never reaches the rules.
    void incoming_sms(const IncomingRecord& record);

    // The plugins loaded now, in load order.
    const std::vector<std::string>& loaded() const { return m_loaded; }

    // Evaluates script at global level in the plugins' interpreter (tests look inside with it).
    Result<std::string> evaluate(const std::string& script);

private:
    Result<Tcl_Interp*> interp();
    void unload_all();
    Status load_one(const std::string& name, const std::string& path);
    void log(const std::string& text) const;

    PluginHostOptions m_options;
    InterpPtr m_interp;
    std::vector<std::string> m_loaded;
};

} // namespace dovrel::plugins
