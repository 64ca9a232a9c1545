#pragma once
// The two files of an ordinary user's home that a save must respect: ro.dvr, which the user may only
// read, and rof/w.dvr, which the user may write in a folder the user may only read.

#include "testsupport/ordinary_user_home.h"

#include <sys/stat.h>

#include <functional>
#include <string>

namespace dovrel::test {

struct ReadOnlyRuleFiles {
    std::string read_only;       // <home>/ro.dvr, 0444
    std::string in_read_only;    // <home>/rof/w.dvr, 0666 in a folder of 0555
};

// Makes both files with write_rules (true when it wrote the file), hands them to the user and sets
// their rights; empty paths when a step failed.
inline ReadOnlyRuleFiles make_read_only_rule_files(const OrdinaryUserHome& user,
                                                   const std::function<bool(const std::string&)>& write_rules) {
    const ReadOnlyRuleFiles files{user.path() + "/ro.dvr", user.path() + "/rof/w.dvr"};
    const bool made = user.make_folder("rof") && write_rules(files.read_only) && write_rules(files.in_read_only) &&
                      user.give("ro.dvr") && user.give("rof/w.dvr") && ::chmod(files.read_only.c_str(), 0444) == 0 &&
                      ::chmod(files.in_read_only.c_str(), 0666) == 0 &&
                      ::chmod((user.path() + "/rof").c_str(), 0555) == 0;
    return made ? files : ReadOnlyRuleFiles{};
}

} // namespace dovrel::test
