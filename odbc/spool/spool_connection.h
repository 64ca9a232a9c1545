#pragma once
// The connection a spool works on: the rules' one, held weakly. When it is gone, or still open on a
// database file that has been replaced (where it would read old rows for ever), the owner is asked
// through reconnect to open it again; the spool then works on whatever is attached after that.

#include "odbc/connection.h"

#include <functional>
#include <memory>

namespace dovrel::odbc::spool {

std::shared_ptr<Connection> spool_connection(const std::weak_ptr<Connection>& attached,
                                             const std::function<void()>& reconnect);

} // namespace dovrel::odbc::spool
