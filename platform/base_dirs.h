#pragma once
// The base folders every program derives its paths from. An unset, empty or relative variable counts
// as absent, as the XDG base-directory rules say.

#include "runtime/base_dirs.h"

#include <string>

namespace dovrel::platform {

// Machine-wide data (registry of HKEY_LOCAL_MACHINE, spool, service pid files and keys):
// $DOVREL_ROOT, else /var/lib/dovrel.
std::string machine_root();

// $XDG_CONFIG_HOME, else $HOME/.config.
std::string user_config_home();
// $XDG_DATA_HOME, else $HOME/.local/share; $HOME, else the password database's home of our uid.
// The runtime's own, which the durable save needs too.
using runtime::user_data_home;
using runtime::home_dir;

} // namespace dovrel::platform
