/*
 * Emulates a PDU-mode GSM modem on the master side of a pseudo-terminal. Octets a client writes to
 * the device arrive through a socket notifier and are assembled into command lines, or into a hex
 * PDU ended by Ctrl-Z after AT+CMGS=. Each line is answered by a matching reply rule or by the
 * built-in answer table. Every write goes through write_raw, which buffers output while a hold is
 * active. Shared state covers echo, the +CMEE mode, the PIN state, the selected storage and the
 * silence counter. open must succeed before any I/O, and hang_up closes the master and stops
 * reading.
 */
#include "tools/modemsim/modem_sim.h"

#include "runtime/ascii_text.h"

#include <QSocketNotifier>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <utility>

namespace dovrel::modemsim {

namespace {

// Ends PDU input and sends the PDU.
constexpr char ctrl_z = 26;
// Cancels PDU input.
constexpr char escape = 27;
// Input past this length is dropped octet by octet, which bounds both command lines and PDUs.
constexpr std::size_t max_line = 4096;

// The unsigned char cast keeps toupper defined for bytes with the high bit set.
std::string upper(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// True only for whole octets of hex digits: "0A1" and "" both fail.
bool is_hex(const std::string& s) {
    return !s.empty() && s.size() % 2 == 0
        && std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Storage names of "AT+CPMS=" arguments, quoted or not.
std::vector<std::string> storage_args(const std::string& args) {
    std::vector<std::string> out;
    std::string current;
    // The appended comma flushes the last field. "\"SM\",\"ME\"" gives {"SM","ME"}, and an empty
    // string gives one empty name, never an empty vector, so front() is always valid.
    for (char c : args + ",") {
        if (c == ',') {
            out.push_back(current);
            current.clear();
        } else if (c != '"' && c != ' ') {
            current.push_back(c);
        }
    }
    return out;
}

} // namespace

ModemSim::ModemSim(QObject* parent) : QObject(parent) {}

// hang_up closes the master, while the slave side is closed only here.
ModemSim::~ModemSim() {
    hang_up();
    if (m_slave >= 0) {
        ::close(m_slave);
    }
}

bool ModemSim::open(std::string* error) {
    // The non-blocking master lets on_readable read until nothing is left without stalling the
    // event loop.
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        *error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    // ptsname returns a static buffer, so its text is copied at once.
    m_device_path = ptsname(m_master);
    // Keep the terminal side open ourselves: it stays raw (no echo of our own answers back to us) and
    // a client that closes and reopens it does not hang the line up.
    m_slave = ::open(m_device_path.c_str(), O_RDWR | O_NOCTTY);
    if (m_slave < 0) {
        *error = "cannot open " + m_device_path + ": " + std::strerror(errno);
        return false;
    }
    // Raw mode stops the line discipline from echoing or translating CR, so take_octet sees
    // exactly the client's octets.
    termios tio{};
    tcgetattr(m_slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(m_slave, TCSANOW, &tio);
    // The notifier fires when the client has written to the device. hang_up destroys it before
    // closing the master.
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &ModemSim::on_readable);
    return true;
}

void ModemSim::hang_up() {
    // The terminal side stays open until the simulator ends: the device number is not handed to
    // another simulator while a client still holds this one (and its lock file).
    m_notifier.reset();
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

void ModemSim::set_pin(std::string pin) {
    m_pin = std::move(pin);
    // Every call restarts the SIM state with three tries, even from SIM PUK: an empty PIN means
    // READY, any other value means SIM PIN.
    m_pin_state = m_pin.empty() ? "READY" : "SIM PIN";
    m_pin_tries = 3;
}

void ModemSim::add_reply(const std::string& prefix, int count, std::vector<std::string> lines) {
    // The prefix is stored upper case so it matches the upper-cased commands in any case. Rules
    // are tried in the order they were added.
    m_replies.push_back(ReplyRule{upper(prefix), count, std::move(lines)});
}

std::optional<std::vector<std::string>> ModemSim::take_reply(const std::string& command, const std::string& skip) {
    std::string key = upper(command);
    for (auto it = m_replies.begin(); it != m_replies.end(); ++it) {
        // skip lets AT+CMGS= look up its rule without using an exact "AT+CMGS" rule, which would
        // also prefix-match "AT+CMGS=20" but belongs to the PDU.
        if (key.starts_with(it->prefix) && it->prefix != skip) {
            std::vector<std::string> lines = it->lines;
            // remaining 0 means for ever. With count 2 the rule answers twice and is then erased.
            // The lines are copied first, so the returned value outlives the rule.
            if (it->remaining > 0 && --it->remaining == 0) {
                m_replies.erase(it);
            }
            return lines;
        }
    }
    return std::nullopt;
}

// Only one hold can be armed, so a second call replaces the prefix.
void ModemSim::hold(const std::string& prefix) { m_hold_prefix = upper(prefix); }

void ModemSim::hold_if_armed(const std::string& key, bool pdu) {
    if (m_hold_prefix.empty()) {
        return;
    }
    // A PDU matches only an exact "AT+CMGS" hold, and a command line matches any other prefix. A
    // hold of "AT+CMGS=" therefore starts when "AT+CMGS=20" is typed, while a hold of "AT+CMGS"
    // waits for the Ctrl-Z.
    const bool matches = pdu ? m_hold_prefix == "AT+CMGS" : key.starts_with(m_hold_prefix) && m_hold_prefix != "AT+CMGS";
    if (matches) {
        // Disarming here means each hold() call starts at most one hold.
        m_hold_prefix.clear();
        m_holding = true;
    }
}

bool ModemSim::release() {
    if (!m_holding) {
        return false;
    }
    m_holding = false;
    // Clearing m_holding first makes write_raw send the buffer instead of buffering it again, and
    // exchange leaves m_held empty.
    write_raw(std::exchange(m_held, {}));
    return true;
}

void ModemSim::write_raw(const std::string& octets) {
    // The hold is checked before the descriptor, so octets are still kept while holding after
    // hang_up.
    if (m_holding) {
        m_held += octets;
        return;
    }
    if (m_master < 0) {
        return;
    }
    std::size_t done = 0;
    while (done < octets.size()) {
        ssize_t n = ::write(m_master, octets.data() + done, octets.size() - done);
        if (n < 0) {
            // On EINTR or EAGAIN the write is retried at once. Any other error drops the rest of
            // the octets.
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void ModemSim::inject(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        // Each line is framed on both sides, so {"A","B"} goes out as "\r\nA\r\n\r\nB\r\n".
        out += "\r\n" + line + "\r\n";
    }
    write_raw(out);
}

void ModemSim::send_lines(const std::vector<std::string>& lines) { inject(lines); }

void ModemSim::on_readable() {
    char buf[1024];
    for (;;) {
        // The loop stops when read returns 0 or fails, EAGAIN on the empty non-blocking master
        // included, so one notification drains everything pending.
        ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0) {
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            take_octet(buf[i]);
        }
    }
}

void ModemSim::take_octet(char c) {
    if (m_in_pdu) {
        if (c == ctrl_z) {
            m_in_pdu = false;
            std::string hex = m_pdu;
            m_pdu.clear();
            // The PDU is recorded before the hold check and the answer, so dump shows it even
            // while silent.
            m_received.push_back("<PDU> " + hex);
            hold_if_armed({}, true);
            if (!m_silent) {
                // An exact "AT+CMGS" rule replaces the length and hex check of the PDU entirely.
                if (auto reply = take_reply("AT+CMGS")) {
                    send_lines(*reply);
                } else if (auto lines = answer_pdu(hex);
                           m_silent_after_send > 0 && lines.back() == "OK" && --m_silent_after_send == 0) {
                    // The last of the counted sends: taken, but never confirmed.
                    m_silent = true;
                } else {
                    // answer_pdu still ran above, so an accepted PDU is in sent() even when it
                    // goes unanswered. With a count of 2, the first accepted PDU lowers it to 1
                    // and is answered. The second lowers it to 0 and leaves the modem silent.
                    // Rejected PDUs leave the count alone.
                    send_lines(lines);
                }
            }
            Q_EMIT command_received(QString::fromStdString("<PDU> " + hex));
        } else if (c == escape) {
            m_in_pdu = false;
            m_pdu.clear();
            m_received.push_back("<ESC>");
            if (!m_silent) {
                send_lines({"OK"});
            }
            Q_EMIT command_received(QStringLiteral("<ESC>"));
        } else if (c != '\r' && c != '\n' && m_pdu.size() < max_line) {
            m_pdu.push_back(c);
        }
        return;
    }
    // Only CR ends a command. "AT\r\n" gives one command, the LF is dropped, and a lone CR runs
    // nothing.
    if (c == '\r') {
        std::string line;
        line.swap(m_line);
        if (!line.empty()) {
            run_command_line(line);
        }
        return;
    }
    if (c == '\n' || c == ctrl_z || c == escape) {
        return;
    }
    if (m_line.size() < max_line) {
        m_line.push_back(c);
    }
}

void ModemSim::run_command_line(const std::string& line) {
    m_received.push_back(line);
    // The hold is checked before the echo, so a matching hold also captures the echo of this very
    // line.
    hold_if_armed(upper(line), false);
    // While silent the line is recorded and signalled, but nothing at all is written.
    if (m_silent) {
        Q_EMIT command_received(QString::fromStdString(line));
        return;
    }
    if (m_echo) {
        write_raw(line + "\r");
    }
    std::string key = upper(line);
    // Non-AT text is still echoed above but gets no answer.
    if (!key.starts_with("AT")) {
        Q_EMIT command_received(QString::fromStdString(line));
        return;  // not a command: real modems stay quiet
    }
    std::vector<std::string> lines;
    if (key.starts_with("AT+CMGS=")) {
        // The text after "AT+CMGS=" must be a positive number: "AT+CMGS=0" and "AT+CMGS=X" both
        // get CMS 302.
        auto n = to_int(key.substr(8));
        if (!sim_ready()) {
            lines = cme(11, "SIM PIN required");
        } else if (!n || *n <= 0) {
            lines = cms(302, "operation not allowed");
        } else if (auto reply = take_reply(line, "AT+CMGS"); reply && !reply->empty()) {
            lines = *reply;  // the modem refuses the command itself
        } else {
            // Without lines the rule means the modem takes the PDU but its prompt is lost.
            m_in_pdu = true;
            // Kept so answer_pdu can compare the declared length with the PDU's real size.
            m_pdu_length = *n;
            m_pdu.clear();
            if (!reply) {
                write_raw("\r\n> ");
            }
            Q_EMIT command_received(QString::fromStdString(line));
            return;
        }
    } else if (auto reply = take_reply(line)) {
        lines = *reply;
    } else {
        // answer gets the text after "AT": "ATE0" becomes "E0", and a bare "AT" becomes empty and
        // is answered OK.
        lines = answer(line.substr(2));
    }
    send_lines(lines);
    Q_EMIT command_received(QString::fromStdString(line));
}

// Mode 0 gives a bare ERROR, mode 1 the code and mode 2 the text. cme(11, ...) in mode 1 gives
// "+CME ERROR: 11".
std::vector<std::string> ModemSim::cme(int code, const char* text) const {
    if (m_cmee == 0) {
        return {"ERROR"};
    }
    return {m_cmee == 2 ? std::string("+CME ERROR: ") + text : "+CME ERROR: " + std::to_string(code)};
}

// Unlike cme, mode 0 still reports the numeric code.
std::vector<std::string> ModemSim::cms(int code, const char* text) const {
    if (m_cmee == 2) {
        return {std::string("+CMS ERROR: ") + text};
    }
    return {"+CMS ERROR: " + std::to_string(code)};
}

std::vector<std::string> ModemSim::answer_pdu(const std::string& hex) {
    // A GC83 counts no SMSC field in front of the TPDU; the others expect one.
    bool without_sca = m_model.find("GC83") != std::string::npos;
    int octets = static_cast<int>(hex.size() / 2);
    // The first octet gives the SMSC field length. 23 octets starting "07" give 23 - 1 - 7 = 15,
    // while a GC83 counts all 23.
    int expected = without_sca ? octets : octets - 1 - (is_hex(hex) ? std::stoi(hex.substr(0, 2), nullptr, 16) : 0);
    // is_hex is tested again because the line above parses the SMSC length only for valid hex.
    if (!is_hex(hex) || expected != m_pdu_length) {
        return cms(304, "invalid PDU mode parameter");
    }
    m_sent.push_back(hex);
    int mr = m_next_mr;
    // The message reference wraps from 255 to 0.
    m_next_mr = (m_next_mr + 1) % 256;
    return {"+CMGS: " + std::to_string(mr), "OK"};
}

std::vector<std::string> ModemSim::answer(const std::string& command) {
    const std::string cmd = upper(command);
    const std::vector<std::string> ok = {"OK"};
    auto with_ok = [](std::vector<std::string> lines) {
        lines.push_back("OK");
        return lines;
    };
    auto quoted = [](const std::string& s) { return "\"" + s + "\""; };

    // A bare AT only answers OK. Z and &F also turn echo back on and set +CMEE to 0, leaving the
    // PIN and storages as they are.
    if (cmd.empty() || cmd == "Z" || cmd == "&F" || cmd == "&F0") {
        if (!cmd.empty()) {
            m_echo = true;
            m_cmee = 0;
        }
        return ok;
    }
    // A plain "E" counts as E0.
    if (cmd == "E0" || cmd == "E1" || cmd == "E") {
        m_echo = cmd == "E1";
        return ok;
    }
    if (cmd.starts_with("+CMEE=")) {
        auto n = to_int(cmd.substr(6));
        if (!n || *n < 0 || *n > 2) {
            return {"ERROR"};
        }
        m_cmee = *n;
        return ok;
    }
    if (cmd == "+CMEE?") return with_ok({"+CMEE: " + std::to_string(m_cmee)});
    if (cmd == "+GMI" || cmd == "+CGMI") return with_ok({m_manufacturer});
    if (cmd == "+GMM" || cmd == "+CGMM") return with_ok({m_model});
    if (cmd == "+GMR" || cmd == "+CGMR") return with_ok({m_revision});
    if (cmd == "+GSN" || cmd == "+CGSN") return with_ok({"490154203237518"});
    if (cmd == "I" || cmd == "I0") return with_ok({m_manufacturer + " " + m_model});
    if (cmd == "+CPIN?") return with_ok({"+CPIN: " + m_pin_state});
    if (cmd.starts_with("+CPIN=")) {
        if (m_pin_state == "READY") {
            return cme(3, "operation not allowed");
        }
        if (m_pin_state != "SIM PIN") {
            return cme(12, "SIM PUK required");
        }
        // The original-case text is used, with quotes stripped by storage_args, so AT+CPIN="1234"
        // compares "1234".
        std::string given = storage_args(command.substr(6)).front();
        if (given == m_pin) {
            m_pin_state = "READY";
            return ok;
        }
        // After the third wrong PIN the state is SIM PUK. Every later +CPIN= then answers CME 12
        // and SIM commands fail until set_pin is called.
        if (--m_pin_tries <= 0) {
            m_pin_state = "SIM PUK";
        }
        return cme(16, "incorrect password");
    }
    // These are accepted and change nothing.
    if (cmd.starts_with("H") || cmd == "+CHUP" || cmd.starts_with("+CLIP=") || (cmd.starts_with("+CSCS=") && cmd != "+CSCS=?")
        || (cmd.starts_with("+CNMI=") && cmd != "+CNMI=?")) {
        return ok;
    }
    if (cmd.starts_with("+CFUN=") && cmd != "+CFUN=?") return ok;
    if (cmd == "+CFUN?") return with_ok({"+CFUN: 1"});
    if (cmd == "+CHUP=?") return ok;
    if (cmd == "+CSCS=?") return with_ok({"+CSCS: (\"GSM\",\"IRA\",\"UCS2\")"});
    if (cmd == "+CLIP?") return with_ok({"+CLIP: 1,1"});
    if (cmd == "+CSCS?") return with_ok({"+CSCS: \"GSM\""});
    if (cmd == "+CNMI=?") return with_ok({"+CNMI: (0-3),(0-3),(0-3),(0-2),(0,1)"});
    if (cmd == "+CNMI?") return with_ok({"+CNMI: 2,1,0,0,0"});
    if (cmd == "+CSMS=0" || cmd == "+CSMS=1") return with_ok({"+CSMS: 1,1,1"});
    if (cmd == "+CSMS?") return with_ok({"+CSMS: 0,1,1,1"});
    if (cmd == "+CSMS=?") return with_ok({"+CSMS: (0,1)"});
    if (cmd == "+CMGF=0") return ok;
    if (cmd == "+CMGF=1") return {"ERROR"};  // PDU mode only
    if (cmd == "+CMGF?") return with_ok({"+CMGF: 0"});
    if (cmd == "+CMGF=?") return with_ok({"+CMGF: (0)"});
    if (cmd == "+CSQ") return with_ok({"+CSQ: 20,99"});
    if (cmd == "+CBC") return with_ok({"+CBC: 0,80"});
    if (cmd.starts_with("+CREG=") || cmd.starts_with("+CGREG=")) {
        auto n = to_int(cmd.substr(cmd.find('=') + 1));
        // A mode that does not parse is stored as 0.
        m_creg_mode = n.value_or(0);
        return ok;
    }
    if (cmd == "+CREG?" || cmd == "+CGREG?") {
        // The '?' is stripped so each form answers under its own name: "+CGREG?" gives "+CGREG:
        // 2,1,...".
        std::string name = cmd.substr(0, cmd.size() - 1);
        return with_ok({name + ": 2,1,\"00C3\",\"1A2B\""});
    }
    if (cmd == "+CGATT?") return with_ok({"+CGATT: 1"});
    if (cmd.starts_with("+COPS=")) {
        auto args = storage_args(cmd.substr(6));
        // The second argument is the format. "+COPS=3,2" gives 2, and +COPS? then shows the
        // numeric operator.
        m_cops_format = args.size() > 1 ? to_int(args[1]).value_or(0) : 0;
        return ok;
    }
    if (cmd == "+COPS?") {
        return with_ok({m_cops_format == 2 ? "+COPS: 0,2,\"24201\"" : "+COPS: 0,0,\"SIMNET\""});
    }
    // Everything below needs the SIM.
    bool sim_command = cmd.starts_with("+CPMS") || cmd.starts_with("+CMGL") || cmd.starts_with("+CMGR")
                    || cmd.starts_with("+CMGD") || cmd == "+CIMI" || cmd.starts_with("+CSCA");
    // Commands not matched above answer ERROR whatever the PIN state.
    if (!sim_command) {
        return {"ERROR"};
    }
    if (!sim_ready()) {
        return cme(11, "SIM PIN required");
    }
    if (cmd == "+CIMI") return with_ok({"242019876543210"});
    if (cmd == "+CSCA?") return with_ok({"+CSCA: \"+4790002100\",145"});
    if (cmd == "+CPMS=?") return with_ok({m_cpms_test});
    // Formats a storage's fill as "used,capacity".
    auto counts = [this](const std::string& name) {
        return std::to_string(m_storage.used(name)) + "," + std::to_string(SimStorage::capacity);
    };
    if (cmd == "+CPMS?") {
        // All three slots report the storage chosen by the last +CPMS=.
        return with_ok({"+CPMS: " + quoted(m_mem1) + "," + counts(m_mem1) + "," + quoted(m_mem1) + ","
                        + counts(m_mem1) + "," + quoted(m_mem1) + "," + counts(m_mem1)});
    }
    if (cmd.starts_with("+CPMS=")) {
        auto names = storage_args(cmd.substr(6));
        // Every named storage must exist before anything changes.
        for (const auto& name : names) {
            if (!m_storage.has(name)) {
                return cms(302, "operation not allowed");
            }
        }
        // Only the first name becomes the current storage. "+CPMS=SM,ME" selects SM and reports
        // SM, ME, SM.
        m_mem1 = names.front();
        std::string reply = "+CPMS: " + counts(m_mem1);
        for (std::size_t i = 1; i < 3; ++i) {
            reply += "," + counts(i < names.size() ? names[i] : m_mem1);
        }
        return with_ok({reply});
    }
    if (cmd == "+CMGL=?") return with_ok({"+CMGL: (0-4)"});
    if (cmd.starts_with("+CMGL")) {
        // A bare "+CMGL" lists stat 0. Otherwise the text after "+CMGL=" must be 0 to 4.
        auto stat = cmd.size() == 5 ? std::optional<int>(0) : to_int(cmd.substr(6));
        if (!stat || *stat < 0 || *stat > 4) {
            return cms(302, "operation not allowed");
        }
        std::vector<std::string> lines;
        for (const auto& m : m_storage.list(m_mem1, *stat)) {
            // Each message takes two lines, a header with index, stat and TPDU length, then the
            // hex PDU.
            lines.push_back("+CMGL: " + std::to_string(m.index) + "," + std::to_string(m.stat) + ",,"
                            + std::to_string(tpdu_length(m.pdu)));
            lines.push_back(m.pdu);
        }
        return with_ok(lines);
    }
    if (cmd.starts_with("+CMGR=")) {
        auto index = to_int(cmd.substr(6));
        // An index that does not parse is treated like an empty slot.
        auto m = index ? m_storage.read(m_mem1, *index) : std::nullopt;
        if (!m) {
            return cms(321, "invalid memory index");
        }
        return with_ok({"+CMGR: " + std::to_string(m->stat) + ",," + std::to_string(tpdu_length(m->pdu)), m->pdu});
    }
    if (cmd == "+CMGD=?") return with_ok({"+CMGD: (1-30),(0-4)"});
    if (cmd.starts_with("+CMGD=")) {
        auto args = storage_args(cmd.substr(6));
        // Only the first argument, the index, is read.
        auto index = to_int(args.front());
        if (!index || !m_storage.erase(m_mem1, *index)) {
            return cms(321, "invalid memory index");
        }
        return ok;
    }
    return {"ERROR"};
}

} // namespace dovrel::modemsim
