#pragma once
// The password of an ODBC connection string hidden for display: the value of every PWD or Password
// attribute (any case, braced or not) becomes "********"; everything else stays as written.

#include <string>
#include <string_view>

namespace dovrel::tools {

std::string mask_connection_password(std::string_view connection);

} // namespace dovrel::tools
