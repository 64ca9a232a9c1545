// The table spool on SQLite through libsqliteodbc, in process.
#include "odbc/spool/tests/spool_fixture.h"

namespace dovrel::odbc::spool::test {
INSTANTIATE_TEST_SUITE_P(SQLite, Spool, testing::Values(std::string("sqlite")));
}
