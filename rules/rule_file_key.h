#pragma once
// The one place where the rule-file cipher's key is read: the value RuleFileKey of the machine's
// product key (HKEY_LOCAL_MACHINE\Software\Brannick\Dovrel), "rub q" when absent or empty. The
// service's rule reader, the rule-file tool and the editor all take it from here, so files written
// by one stay readable by the others.

#include "platform/registry.h"

#include <string>

namespace dovrel::rules {

std::string rule_file_key(const platform::Registry& registry);

} // namespace dovrel::rules
