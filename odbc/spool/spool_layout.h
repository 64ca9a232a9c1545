#pragma once
// The three layouts of the spool table OutgoingSMs, tried in this order at every rules load. The port
// of the port-enabled layout is a bound parameter, never text pasted into the query.
//
// Several ports (or machines) may read one table: a port takes a ready row by setting its status
// from 0 to its claim value (minus its port number) in one statement, and sends it only when that
// statement changed the row; the status then goes to 1 or 2 as before. A claim left by a port that
// died before its confirmation is given back (status 0) when that port starts again, and by no
// other port; so are the rows a running port's COMM thread gave back unsent, because its modem was
// away too long.

#include <array>
#include <string>

namespace dovrel::odbc::spool {

struct SpoolLayout {
    const char* name;          // in the log line "Checking for <name> OutgoingSMs"
    const char* ready_query;   // rows: key, text, recipient
    const char* status_update; // parameters: new status, key
    bool takes_port;           // the ready query's one parameter is the port ("COM2")
    const char* claim;         // parameters: claim value, key; changes the row only while it is ready
    const char* release;       // parameters: claim value; sets this port's claimed rows ready again
    const char* release_row;   // parameters: key, claim value; sets one row this port claimed ready again
    const char* claimed;       // rows: each claim value that rows show now
    const char* row_status;    // parameters: key; rows: the row's status
};

inline constexpr const char* kClaimNew = "UPDATE OutgoingSMs SET MsgStatus=? WHERE MsgID=? AND MsgStatus=0";
inline constexpr const char* kReleaseNew = "UPDATE OutgoingSMs SET MsgStatus=0 WHERE MsgStatus=?";
inline constexpr const char* kReleaseRowNew = "UPDATE OutgoingSMs SET MsgStatus=0 WHERE MsgID=? AND MsgStatus=?";
inline constexpr const char* kClaimedNew = "SELECT DISTINCT MsgStatus FROM OutgoingSMs WHERE MsgStatus<0";
inline constexpr const char* kRowStatusNew = "SELECT MsgStatus FROM OutgoingSMs WHERE MsgID=?";

inline constexpr std::array<SpoolLayout, 3> kSpoolLayouts{{
    {"port-enabled",
     "SELECT MsgID,MsgText,MsgTarget FROM OutgoingSMs WHERE (MsgStatus=0) AND ((MsgPort=?) OR (MsgPort='ANY'))",
     "UPDATE OutgoingSMs SET MsgStatus=? WHERE MsgID=?", true, kClaimNew, kReleaseNew, kReleaseRowNew, kClaimedNew, kRowStatusNew},
    {"port-neutral", "SELECT MsgID,MsgText,MsgTarget FROM OutgoingSMs WHERE MsgStatus=0",
     "UPDATE OutgoingSMs SET MsgStatus=? WHERE MsgID=?", false, kClaimNew, kReleaseNew, kReleaseRowNew, kClaimedNew, kRowStatusNew},
    {"original", "SELECT MsgID,Text,Target FROM OutgoingSMs WHERE Status=0",
     "UPDATE OutgoingSMs SET Status=? WHERE MsgID=?", false,
     "UPDATE OutgoingSMs SET Status=? WHERE MsgID=? AND Status=0",
     "UPDATE OutgoingSMs SET Status=0 WHERE Status=?",
     "UPDATE OutgoingSMs SET Status=0 WHERE MsgID=? AND Status=?",
     "SELECT DISTINCT Status FROM OutgoingSMs WHERE Status<0", "SELECT Status FROM OutgoingSMs WHERE MsgID=?"},
}};

inline constexpr const char* kReadyStatement = "dbSpoolerReadyToSend";
inline constexpr const char* kStateStatement = "dbSpoolerSetState";

} // namespace dovrel::odbc::spool
