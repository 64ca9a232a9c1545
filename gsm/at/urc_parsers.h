#pragma once
// The unsolicited lines a modem sends between commands, told apart for the unsolicited-line handler.

#include <optional>
#include <string>
#include <string_view>

namespace dovrel::gsm {

enum class UnsolicitedKind {
    None,          // not an indication this link handles
    CmtiNotice,    // "+CMTI: <mem>,<index>": a message was stored
    CmtNotice,     // "+CMT:" naming "ME" in quotes: a notice, no PDU follows
    CmtPduHeader,  // "+CMT: [<alpha>],<length>": the next line is the PDU itself
    Clip,          // "+CLIP: ...": a call with caller identification (the number may be missing)
};

UnsolicitedKind classify_unsolicited(std::string_view line);

struct CallerId {
    std::string number;
    int type = 0;
};

// "+CLIP:", optional blanks, a non-empty number in double quotes, a comma and a decimal type; further
// fields are allowed. Nothing for a +CLIP without a number.
std::optional<CallerId> parse_clip(std::string_view line);

} // namespace dovrel::gsm
