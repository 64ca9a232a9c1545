/*
 * Builds the web server's start arguments as a single Tcl list.
 */
#include "runtime/web_settings.h"

#include "runtime/tcl_values.h"

namespace dovrel {

std::string WebSettings::arguments() const { return tcl::merge_list({"-port", port, "-ipaddr", bind}); }

} // namespace dovrel
