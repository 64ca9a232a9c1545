#include "plugins/plugin_host.h"

#include "platform/plugin_files.h"
#include "platform/running_programs.h"
#include "platform/trusted_file.h"
#include "plugins/plugin_selection.h"
#include "runtime/background_error.h"
#include "runtime/tcl_obj.h"
#include "runtime/tcl_qt_notifier.h"

#include <tcl.h>

#include <initializer_list>
#include <memory>

// Exported by libtcl and declared only in its private headers; `namespace eval` is built on them.
// Evaluating a plugin in a frame of its namespace, rather than through `namespace eval`, keeps the
// line number of an error within the plugin's own file.
extern "C" {
int Tcl_PushCallFrame(Tcl_Interp* interp, Tcl_CallFrame* frame, Tcl_Namespace* ns, int is_proc_frame);
void Tcl_PopCallFrame(Tcl_Interp* interp);
}

namespace dovrel::plugins {

namespace {

constexpr const char* kRootNamespace = "::plugins";

// Calls one command with plain words (never parsed as script); the interpreter keeps the result.
int call(Tcl_Interp* interp, std::initializer_list<std::string> words) {
    std::vector<Tcl_Obj*> objs;
    for (const std::string& word : words) objs.push_back(tcl::new_obj(word));
    return tcl::eval_words(interp, objs);
}

bool succeeded(int code) { return code == TCL_OK || code == TCL_RETURN; }

std::string namespace_of(const std::string& name) { return std::string(kRootNamespace) + "::" + name; }

// The text of a file in the system encoding, as Tcl's strings hold it.
Tcl_Obj* script_from_file_text(const std::string& bytes) {
    Tcl_DString utf;
    Tcl_DStringInit(&utf);
    Tcl_ExternalToUtfDString(nullptr, bytes.data(), static_cast<int>(bytes.size()), &utf);
    Tcl_Obj* script = Tcl_NewStringObj(Tcl_DStringValue(&utf), Tcl_DStringLength(&utf));
    Tcl_DStringFree(&utf);
    return script;
}

// interp bgerror handler: uncaught errors of the plugins' timers and file events, as two BGERROR lines
// (the message, then the thread's name and the stack trace).
int background_error_command(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "message ?options?");
        return TCL_ERROR;
    }
    const auto& options = *static_cast<const PluginHostOptions*>(data);
    const std::string message = Tcl_GetString(objv[1]);
    std::string trace = message;
    Tcl_Obj* info = nullptr;
    const tcl::ObjRef key(tcl::new_obj("-errorinfo"));
    if (objc > 2 && Tcl_DictObjGet(nullptr, objv[2], key.get(), &info) == TCL_OK && info) trace = Tcl_GetString(info);
    log_background_error(options.log, options.thread_name, message, trace);
    return TCL_OK;
}

// `exec` as Tcl has it, with the programs it starts listed while it waits for them, so that a
// stopping service names them and ends them with itself, as it does a rule's program; each leads a
// group of its own, so that what it starts goes with it.
int listed_exec_command(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    const auto* original = static_cast<const Tcl_CmdInfo*>(data);
    const platform::RunningChildrenEntry listed;
    const platform::OwnGroupChildren grouped;
    return original->objProc(original->objClientData, interp, objc, objv);
}

void delete_listed_exec(ClientData data) { delete static_cast<Tcl_CmdInfo*>(data); }

void list_exec_programs(Tcl_Interp* interp) {
    auto original = std::make_unique<Tcl_CmdInfo>();
    if (!Tcl_GetCommandInfo(interp, "::exec", original.get()) || !original->objProc) return;
    Tcl_CreateObjCommand(interp, "::exec", &listed_exec_command, original.release(), &delete_listed_exec);
}

} // namespace

PluginHost::PluginHost(PluginHostOptions options) : m_options(std::move(options)) {
    if (!m_options.log) m_options.log = null_log();
}

PluginHost::~PluginHost() = default;

void PluginHost::log(const std::string& text) const { m_options.log(kLogTopic, text); }

Result<Tcl_Interp*> PluginHost::interp() {
    if (m_interp) return m_interp.get();
    // Plugins' `after` and file events run from this thread's event loop from now on.
    serve_tcl_events_from_qt();
    auto created = create_interpreter();
    if (!created) return make_error(created.error());
    m_interp = std::move(*created);
    Tcl_Interp* in = m_interp.get();
    register_log_command(in, m_options.log);
    register_push_sms_command(in, m_options.push_sms);
    list_exec_programs(in);
    Tcl_CreateObjCommand(in, "::dovrel::background_error", &background_error_command, &m_options, nullptr);
    if (!succeeded(call(in, {"interp", "bgerror", "", "::dovrel::background_error"}))) {
        const std::string error = Tcl_GetStringResult(in);
        m_interp.reset();
        return make_error(error);
    }
    return in;
}

void PluginHost::unload_all() {
    m_loaded.clear();
    if (!m_interp) return;
    Tcl_Interp* in = m_interp.get();
    if (Tcl_FindNamespace(in, kRootNamespace, nullptr, TCL_GLOBAL_ONLY)) {
        (void)call(in, {"namespace", "delete", kRootNamespace});
    }
    Tcl_ResetResult(in);
}

void PluginHost::load_plugins(const tcl::DictEntries& settings) {
    unload_all();
    const PluginSelection selection = enabled_plugins(settings);
    std::string folder;
    Result<std::vector<platform::PluginFile>> files = std::vector<platform::PluginFile>();
    if (!selection.names.empty()) {
        folder = m_options.folder ? m_options.folder() : std::string();
        files = folder.empty() ? make_error("no plugin folder") : platform::list_plugin_files(folder);
    }
    for (const std::string& name : selection.names) {
        Status loaded = ok_status();
        if (!platform::is_plugin_name(name)) {
            loaded = make_error("not a plugin name (lower-case letters, digits, \"_\" and \"-\")");
        } else if (!files) {
            loaded = make_error(files.error());
        } else {
            // The file the name stands for, in its own spelling; one that the listing left out is
            // read all the same, so that the line says what is wrong with it.
            std::string path = folder + "/" + name + std::string(platform::kPluginExtension);
            for (const platform::PluginFile& file : *files) {
                if (file.name == name) path = file.path;
            }
            loaded = load_one(name, path);
        }
        if (loaded) {
            m_loaded.push_back(name);
            log("Loaded " + name);
        } else {
            log("Not loaded " + name + ": " + loaded.error());
        }
    }
    if (!selection.stopped_at.empty()) {
        log("Not loaded " + selection.stopped_at + " nor the plugins after it: " + selection.error);
    }
}

Status PluginHost::load_one(const std::string& name, const std::string& path) {
    auto text = platform::read_trusted_file(path, m_options.max_file_bytes);
    if (!text) return make_error(path + ": " + text.error());
    auto got = interp();
    if (!got) return make_error(got.error());
    Tcl_Interp* in = *got;

    const std::string ns_name = namespace_of(name);
    Tcl_Namespace* ns = Tcl_CreateNamespace(in, ns_name.c_str(), nullptr, nullptr);
    if (!ns) {
        std::string error = Tcl_GetStringResult(in);
        Tcl_ResetResult(in);
        return make_error(error);
    }
    // `info script` names the plugin's file while it loads, as `source` would.
    (void)call(in, {"info", "script"});
    const std::string previous_script = Tcl_GetStringResult(in);
    (void)call(in, {"info", "script", path});

    const tcl::ObjRef script(script_from_file_text(*text));
    Tcl_CallFrame frame;
    if (Tcl_PushCallFrame(in, &frame, ns, 0) != TCL_OK) return make_error(Tcl_GetStringResult(in));
    const int code = Tcl_EvalObjEx(in, script.get(), 0);
    Tcl_PopCallFrame(in);
    std::string error;
    if (!succeeded(code)) {
        error = std::string(Tcl_GetStringResult(in)) + " (line " + std::to_string(Tcl_GetErrorLine(in)) + ")";
    }
    (void)call(in, {"info", "script", previous_script});
    if (!error.empty()) {
        // A plugin that did not load is not called: what it defined before the error goes too.
        if (Tcl_FindNamespace(in, ns_name.c_str(), nullptr, TCL_GLOBAL_ONLY)) {
            (void)call(in, {"namespace", "delete", ns_name});
        }
    }
    Tcl_ResetResult(in);
    if (!error.empty()) return make_error(error);
    return ok_status();
}

void PluginHost::incoming_sms(const IncomingRecord& record) {
    if (m_loaded.empty() || !m_interp) return;
    Tcl_Interp* in = m_interp.get();
    const std::string dict = record.to_dict();
    const std::vector<std::string> plugins = m_loaded;  // a hook cannot change whom we call
    for (const std::string& name : plugins) {
        const std::string command = namespace_of(name) + "::incoming_sms";
        Tcl_CmdInfo info;
        if (!Tcl_GetCommandInfo(in, command.c_str(), &info)) {
            log("Error in plugin " + name + ": invalid command name \"" + command + "\"");
            continue;
        }
        if (!succeeded(call(in, {command, dict}))) {
            log("Error in plugin " + name + ": " + Tcl_GetStringResult(in));
        }
        Tcl_ResetResult(in);
    }
}

Result<std::string> PluginHost::evaluate(const std::string& script) {
    auto got = interp();
    if (!got) return make_error(got.error());
    Tcl_Interp* in = *got;
    const int code = Tcl_EvalEx(in, script.data(), static_cast<int>(script.size()), TCL_EVAL_GLOBAL);
    std::string result = Tcl_GetStringResult(in);
    Tcl_ResetResult(in);
    if (!succeeded(code)) return make_error(result);
    return result;
}

} // namespace dovrel::plugins
