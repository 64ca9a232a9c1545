// The table spool on PostgreSQL through psqlodbc (the test process's own cluster).
#include "odbc/spool/tests/spool_fixture.h"

namespace dovrel::odbc::spool::test {
INSTANTIATE_TEST_SUITE_P(PostgreSQL, Spool, testing::Values(std::string("postgres")));
}
