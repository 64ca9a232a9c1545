#pragma once
// Whether a port that claimed spool rows has stopped, so that its claims need not wait for its return.
// Only a port of this machine can be told: its service holds the port's lock for as long as it runs,
// and the lock file stays when it ends. A port whose lock file is missing here runs elsewhere (or
// never ran) and counts as running.

namespace dovrel::odbc::spool {

bool port_stopped_here(int number);

} // namespace dovrel::odbc::spool
