/*
 * Runs an external program from an action's command line, either detached or, when a result
 * variable is named, waited for. command_words turns the line into substituted words and
 * find_program resolves the first; failing that, the whole substituted line is tried as one
 * program path with no arguments. run_and_wait polls the child in 50 ms steps while it is listed
 * as running, kills it when its thread is asked to stop, and returns its standard output capped at
 * 4 MiB. A crash, a nonzero exit or a stop is the action's error.
 */
#include "rules/actions/run_program_action.h"

#include "rules/rule_engine.h"
#include "rules/variable_substitution.h"
#include "platform/child_program.h"
#include "platform/detached_program.h"
#include "platform/running_programs.h"
#include "runtime/tcl_values.h"
#include "runtime/text.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

namespace dovrel::rules {

namespace {

// What a program's standard output may add to a variable.
constexpr size_t kOutputLimit = 4 * 1024 * 1024;
// How often a wait for a program looks whether its thread is asked to end.
constexpr int kStopCheckMs = 50;

// Doubling lets the list parse in command_words keep each backslash; for example, C:\dir becomes
// C:\\dir and splits back to C:\dir.
std::string double_backslashes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(c);
        if (c == '\\') out.push_back('\\');
    }
    return out;
}

std::vector<std::string> to_arguments(const std::vector<std::string>& words, size_t from) {
    // A from beyond the end gives an empty list rather than an invalid range.
    return std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(std::min(from, words.size())), words.end());
}

// Runs the program once and waits for it: its output, less one final line feed, is the value.
Result<std::string> run_and_wait(const std::string& program, const std::vector<std::string>& arguments, const LogFn& log) {
    auto started = platform::ChildProgram::start(program, arguments, kOutputLimit);
    if (!started) return make_error("couldn't execute \"" + program + "\": " + started.error());
    platform::ChildProgram& process = *started;
    {
        // Listed while it runs, so that a stopping service can name it and end it with itself.
        platform::RunningProgramEntry listed(process.pid(), program);
        while (!process.wait_for_end(kStopCheckMs)) {
            if (QThread::currentThread()->isInterruptionRequested()) {
                process.kill();
                return make_error("\"" + program + "\" ended: the service is stopping");
            }
        }
    }
    // Standard error alone never fails the action; it is only logged.
    const std::string& err = process.standard_error();
    if (!err.empty() && log) log("ACTION-ERROR", "Program error output: " + cutstr(tcl_trim_right(err)));
    if (process.crashed()) return make_error("\"" + program + "\" ended abnormally: Process crashed");
    if (process.exit_code() != 0) {
        return make_error("\"" + program + "\" ended with exit status " + std::to_string(process.exit_code()));
    }
    std::string value = process.standard_output();
    // Only one line feed is removed: "a\n\n" gives "a\n", and a carriage return before the line
    // feed stays.
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

} // namespace

Result<std::vector<std::string>> command_words(const std::string& cmdline, const RuleVariables& variables,
                                               const LogFn& log) {
    // References are substituted after the split, so a value with blanks or braces stays within
    // its own word.
    auto words = tcl::split_list(double_backslashes(cmdline));
    if (!words) return make_error(words.error());
    for (auto& word : *words) {
        auto value = varsubst(word, true, variables, log);
        if (!value) return make_error(value.error());
        word = std::move(*value);
    }
    return std::move(*words);
}

std::string find_program(const std::string& word) {
    if (word.empty()) return {};
    if (word.find('/') != std::string::npos) {
        QFileInfo info(QString::fromStdString(word));
        return info.isFile() && info.isExecutable() ? word : std::string();
    }
    return QStandardPaths::findExecutable(QString::fromStdString(word)).toStdString();
}

ActionResult process_exec(ActionCall& call) {
    const LogFn& log = call.engine.log_fn();
    const std::string cmdline = call.action.param("edit:cmdline");
    auto words = command_words(cmdline, call.variables, log);
    if (!words) return make_error(words.error());
    // The whole line is substituted on its own for the fallback below, which is used when the
    // first word names no program.
    auto line = varsubst(cmdline, true, call.variables, log);
    if (!line) return make_error(line.error());
    const std::string whole = tcl_trim(*line);
    const std::string result_name = tcl_trim(call.action.param("edit:store_result"));

    // An empty line yields no words; both lookups then fail and the action ends Skipped with the
    // log line.
    std::string first = words->empty() ? std::string() : words->front();
    std::string program = find_program(first);
    std::vector<std::string> arguments;
    if (!program.empty()) {
        arguments = to_arguments(*words, 1);
    } else {
        // A path with blanks written without quotes.
        program = find_program(whole);
        if (program.empty()) {
            call.engine.log("ACTION-ERROR", "No file found, tried \"" + first + "\" and \"" + tcl::merge_list(*words) + "\"");
            // A missing program skips the action rather than failing it.
            return ActionOutcome::Skipped;
        }
    }

    // Started once: a failure is the action's error, never a second start some other way.
    if (!result_name.empty()) {
        // Blocks this thread until the program ends, fails to start, or the thread is interrupted.
        auto output = run_and_wait(program, arguments, log);
        if (!output) return make_error(output.error());
        call.variables.set(result_name, std::move(*output));
        return ActionOutcome::Done;
    }
    // Without a result variable the program is not waited for; only a failed start is an error.
    if (auto started = platform::start_detached_program(program, arguments); !started) {
        return make_error("couldn't execute \"" + program + "\": " + started.error());
    }
    return ActionOutcome::Done;
}

} // namespace dovrel::rules
