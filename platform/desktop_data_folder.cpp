/*
 * Joins the user data home with "/Brannick" and makes missing folders on that path owner-only.
 */
#include "platform/desktop_data_folder.h"

#include "platform/base_dirs.h"
#include "platform/file_util.h"

namespace dovrel::platform {

std::string desktop_data_folder() { return user_data_home() + "/Brannick"; }

Status make_desktop_data_folder() { return make_directories(desktop_data_folder(), 0700); }

} // namespace dovrel::platform
