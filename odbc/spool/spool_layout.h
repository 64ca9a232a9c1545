#pragma once
// The three layouts of the spool table OutgoingSMs, tried in this order at every rules load. The port
// of the port-enabled layout is a bound parameter, never text pasted into the query.

#include <array>
#include <string>

namespace dovrel::odbc::spool {

struct SpoolLayout {
    const char* name;          // in the log line "Checking for <name> OutgoingSMs"
    const char* ready_query;   // rows: key, text, recipient
    const char* status_update; // parameters: new status, key
    bool takes_port;           // the ready query's one parameter is the port ("COM2")
};

inline constexpr std::array<SpoolLayout, 3> kSpoolLayouts{{
    {"port-enabled",
     "SELECT MsgID,MsgText,MsgTarget FROM OutgoingSMs WHERE (MsgStatus=0) AND ((MsgPort=?) OR (MsgPort='ANY'))",
     "UPDATE OutgoingSMs SET MsgStatus=? WHERE MsgID=?", true},
    {"port-neutral", "SELECT MsgID,MsgText,MsgTarget FROM OutgoingSMs WHERE MsgStatus=0",
     "UPDATE OutgoingSMs SET MsgStatus=? WHERE MsgID=?", false},
    {"original", "SELECT MsgID,Text,Target FROM OutgoingSMs WHERE Status=0",
     "UPDATE OutgoingSMs SET Status=? WHERE MsgID=?", false},
}};

inline constexpr const char* kReadyStatement = "dbSpoolerReadyToSend";
inline constexpr const char* kStateStatement = "dbSpoolerSetState";

} // namespace dovrel::odbc::spool
