#include "odbc/spool/spool_connection.h"

namespace dovrel::odbc::spool {

std::shared_ptr<Connection> spool_connection(const std::weak_ptr<Connection>& attached,
                                             const std::function<void()>& reconnect) {
    auto db = attached.lock();
    if (!reconnect || (db && !db->database_file_replaced())) return db;
    db.reset();  // the owner drops the old connection: nothing here keeps it open
    reconnect();
    return attached.lock();
}

} // namespace dovrel::odbc::spool
