#pragma once
// HTTP query: a GET or form POST sent without waiting; the run goes on when the reply comes.

#include "rules/action_registry.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace dovrel::rules {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// name=value pairs joined by "&": every byte but ASCII letters, digits and "-._~" as "%xx" (lower
// case); a line feed as "%0d%0a".
std::string encode_form(const FormPairs& pairs);

// How long a query may take before it counts as failed (default one minute).
void set_http_time_limit(std::chrono::milliseconds limit);

ActionResult process_http(ActionCall& call);

} // namespace dovrel::rules
