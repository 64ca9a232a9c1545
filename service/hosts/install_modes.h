#pragma once
// -MODE=UPGRADE points every installed service and autostart entry at this executable;
// -MODE=UNINSTALL stops and removes them all. Both print nothing and always end with 0.

#include "platform/autostart.h"
#include "platform/service_manager.h"

#include <string>
#include <vector>

namespace dovrel::service {

void upgrade_installation(platform::ServiceManager& services, const platform::Autostart& autostart,
                          const std::string& executable);
void uninstall_installation(platform::ServiceManager& services, const platform::Autostart& autostart);

int upgrade_main(int argc, char** argv, std::vector<std::string> args);
int uninstall_main(int argc, char** argv, std::vector<std::string> args);

} // namespace dovrel::service
