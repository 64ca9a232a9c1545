#pragma once
// The simulator's control language: one command per line, answered by result lines and a final
// "OK" or "ERROR <reason>". The same commands come over the control socket and from tests.
//
//   inject <line>[|<line>...]         unsolicited lines, e.g. inject +CMTI: "SM",3
//   raw <hex>                         octets as they are (garbage, a lone prompt)
//   store <storage> <hexpdu> [stat]   a message (stat 0 unread, 1 read); answers "index <n>"
//   messages <storage>                "<index> <stat> <hexpdu>" per stored message
//   sent                              the PDUs taken by AT+CMGS
//   reply <count> <prefix> <answer>[|<line>...]   the next count commands starting with prefix
//                                     (0 = all) get these lines; "-" = no answer at all.
//                                     Prefix AT+CMGS answers the PDU; AT+CMGS= answers the
//                                     command (with "-": PDU taken, prompt lost).
//   replies-clear                     forget every reply rule
//   silence on|off                    receive and record, answer nothing
//   model|manufacturer|revision <text>   identity; a model containing "GC83" wants no SMSC field
//   cpms <line>                       the answer line to AT+CPMS=?
//   storage <name>                    add a storage
//   pin <code>|none                   the SIM asks for this PIN
//   dump                              every command received so far, one per line
//   clear                             forget the received commands
//   hangup                            close the line
//   quit                              end the simulator program

#include <string>
#include <vector>

namespace dovrel::modemsim {

class ModemSim;

class SimControl {
public:
    explicit SimControl(ModemSim& sim) : m_sim(sim) {}

    // Runs one command line. The last line is "OK" or "ERROR <reason>".
    std::vector<std::string> execute(const std::string& line);
    bool quit_requested() const { return m_quit; }

private:
    ModemSim& m_sim;
    bool m_quit = false;
};

} // namespace dovrel::modemsim
