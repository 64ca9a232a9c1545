#pragma once
// The static package "rechan" 1.0: `rechan <command prefix> <mode>` makes an interpreter channel
// whose read, write, seek and close call the prefix ("<prefix> read <chan> <count>",
// "<prefix> write <chan> <bytes>", "<prefix> seek <chan> <offset> <0|1|2>", "<prefix> close <chan>").
// Mode bit 2 is readable, bit 4 writable. A failed operation reports EBADF. Channels are named
// "rechan1", "rechan2", ... from one process-wide counter.

struct Tcl_Interp;

namespace dovrel::rechan {

int rechan_init(Tcl_Interp* interp);

} // namespace dovrel::rechan
