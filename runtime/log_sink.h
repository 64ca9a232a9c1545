#pragma once
// How components write a log line without knowing where the log lives: the service core hands each
// component a LogFn that posts the line to the main thread, which owns the log file.

#include <functional>
#include <string>

namespace dovrel {

// topic (written upper case in angle brackets by the log) and the message text.
using LogFn = std::function<void(const std::string& topic, const std::string& text)>;

// A sink that drops everything (tests that do not look at the log).
inline LogFn null_log() {
    return [](const std::string&, const std::string&) {};
}

} // namespace dovrel
