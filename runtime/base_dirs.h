#pragma once
// The user's base folders, as the XDG base-directory rules give them: an unset, empty or relative
// variable counts as absent.

#include <string>

namespace dovrel::runtime {

// The variable's value when it is an absolute path, else empty.
std::string absolute_env(const char* name);

// $HOME, else the password database's home of our uid.
std::string home_dir();
// $XDG_DATA_HOME, else $HOME/.local/share.
std::string user_data_home();

} // namespace dovrel::runtime
