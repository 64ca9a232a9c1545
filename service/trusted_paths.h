#pragma once
// What a service process reads and may run with its rights: its root folders, registry, keys, rule
// file, journals, plugin folder and e-mail format definitions. The service runs only while every one
// of them, and every folder above them, is owned by root or by its own user and cannot be written by
// group or others (platform::check_trusted_path): anyone who could write there could make it run
// their programs. Checked at start and at every re-read of the configuration.

#include "runtime/result.h"
#include "service/registry_configuration.h"

#include <string>

namespace dovrel::service {

// The first path that fails, in a text fit for the operator.
Status check_port_paths(const PortLocation& port);

// The line a refused service prints or logs.
std::string refusal_text(const std::string& why);

} // namespace dovrel::service
