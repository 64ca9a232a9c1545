#pragma once
// Tcl's list, dictionary, boolean, integer and glob rules, through libtcl itself, so that
// values written by users (and by earlier versions of the program) read exactly as Tcl reads them.
// None of these needs an interpreter; all are safe to call from any thread.

#include "runtime/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dovrel::tcl {

// Initialises libtcl's process-wide state once (encodings, threads, the calling thread's notifier).
// Tcl takes its system encoding from the C library's locale, which it sets: setlocale is not
// thread-safe, so a program makes this call on its main thread before it starts any other (the first
// call names the executable). Later calls, from any thread, do nothing.
void init_process(const char* argv0);
// The same, for every helper here: a no-op once the program has made its set-up.
void ensure_process_init();

Result<std::vector<std::string>> split_list(std::string_view list);
std::string merge_list(const std::vector<std::string>& elements);
// Quotes one element as Tcl_Merge would inside a list.
std::string quote_element(std::string_view element);

using DictEntries = std::vector<std::pair<std::string, std::string>>;
// A dictionary in its list form; a later duplicate key replaces the earlier value in place, as Tcl does.
Result<DictEntries> split_dict(std::string_view dict);
std::string merge_dict(const DictEntries& entries);
// The value of key in a dictionary's list form, or nothing when the key is absent or the text is no dict.
Result<std::string> dict_get(std::string_view dict, std::string_view key);

Result<bool> get_boolean(std::string_view text);
Result<std::int64_t> get_wide_int(std::string_view text);
Result<int> get_int(std::string_view text);

bool glob_match(std::string_view pattern, std::string_view text, bool nocase = false);

} // namespace dovrel::tcl
