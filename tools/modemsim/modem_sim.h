#pragma once
// A GSM modem in PDU mode behind a pseudo-terminal, for tests and for trying the modem link without
// hardware. It answers the AT commands the modem link and common SMS tools use, keeps message
// storages, takes AT+CMGS with the "> " prompt, and records every command it receives.

#include "tools/modemsim/sim_storage.h"

#include <QObject>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;

namespace dovrel::modemsim {

class ModemSim : public QObject {
    Q_OBJECT
public:
    explicit ModemSim(QObject* parent = nullptr);
    ~ModemSim() override;

    // Opens the pseudo-terminal pair; false with a reason on failure.
    bool open(std::string* error);
    // The device a client opens (/dev/pts/N).
    const std::string& device_path() const { return m_device_path; }
    // Closes the line: the client sees it hang up.
    void hang_up();

    // Identity answered to +GMI/+GMM/+GMR (and their +CG forms). The model text picks how AT+CMGS
    // takes its PDU: a model containing "GC83" wants the PDU without its SMSC field.
    void set_manufacturer(std::string text) { m_manufacturer = std::move(text); }
    void set_model(std::string text) { m_model = std::move(text); }
    void set_revision(std::string text) { m_revision = std::move(text); }
    // The answer line to AT+CPMS=?.
    void set_cpms_test(std::string line) { m_cpms_test = std::move(line); }
    // The SIM asks for this PIN until it is given; empty = no PIN needed.
    void set_pin(std::string pin);
    // While silent, commands are recorded but neither echoed nor answered.
    void set_silent(bool silent) { m_silent = silent; }
    // The next count PDUs that AT+CMGS accepts are sent, and then the modem falls silent (as
    // set_silent(true)) before its final result: the sender cannot tell it from a lost PDU.
    void silence_after_send(int count) { m_silent_after_send = count; }

    // The next count commands starting with prefix (any case; 0 = every one) are answered with these
    // lines instead; no lines = no answer at all. A rule for exactly "AT+CMGS" answers the PDU; a
    // longer one ("AT+CMGS=") answers the command, and without lines the modem takes the PDU
    // without showing its prompt.
    void add_reply(const std::string& prefix, int count, std::vector<std::string> lines);
    // Forgets every reply rule and a hold not yet begun.
    void clear_replies() {
        m_replies.clear();
        m_hold_prefix.clear();
    }
    // The next command starting with prefix (any case) is taken, but what the modem writes from then
    // on (its echo, answer or prompt, later lines too) waits until release(). A rule for exactly
    // "AT+CMGS" holds the answer to the next PDU: the modem has sent it, the sender does not know yet.
    void hold(const std::string& prefix);
    // Writes what was held, in order, and ends the hold; false when no hold had begun.
    bool release();
    bool holding() const { return m_holding; }

    // Writes unsolicited lines, each framed by CR LF, or raw octets.
    void inject(const std::vector<std::string>& lines);
    void write_raw(const std::string& octets);

    SimStorage& storage() { return m_storage; }
    // What the modem received: each command line as typed, "<PDU> hex" for a PDU given to AT+CMGS,
    // "<ESC>" for a cancelled one.
    const std::vector<std::string>& received() const { return m_received; }
    void clear_received() { m_received.clear(); }
    // PDUs taken by AT+CMGS, as hex.
    const std::vector<std::string>& sent() const { return m_sent; }
    bool echo() const { return m_echo; }
    const std::string& pin_state() const { return m_pin_state; }

Q_SIGNALS:
    // A command line (or PDU) was received and answered.
    void command_received(const QString& line);

private:
    void on_readable();
    void take_octet(char c);
    void run_command_line(const std::string& line);
    std::vector<std::string> answer(const std::string& command);
    std::vector<std::string> answer_pdu(const std::string& hex);
    std::vector<std::string> cme(int code, const char* text) const;
    std::vector<std::string> cms(int code, const char* text) const;
    bool sim_ready() const { return m_pin_state == "READY"; }
    std::optional<std::vector<std::string>> take_reply(const std::string& command, const std::string& skip = {});
    void send_lines(const std::vector<std::string>& lines);
    // Starts holding when the armed hold names this command (a PDU counts as "AT+CMGS").
    void hold_if_armed(const std::string& key, bool pdu);

    int m_master = -1;
    int m_slave = -1;
    std::string m_device_path;
    std::unique_ptr<QSocketNotifier> m_notifier;

    std::string m_line;
    bool m_in_pdu = false;
    int m_pdu_length = 0;
    std::string m_pdu;
    bool m_echo = true;
    int m_cmee = 0;
    bool m_silent = false;
    int m_silent_after_send = 0;
    std::string m_hold_prefix;  // upper case; empty when no hold is armed
    bool m_holding = false;
    std::string m_held;  // octets written while holding

    std::string m_manufacturer = "ModemSim";
    std::string m_model = "SIM-1";
    std::string m_revision = "1.0";
    std::string m_cpms_test = "+CPMS: (\"ME\",\"SM\"),(\"ME\",\"SM\"),(\"ME\",\"SM\")";
    std::string m_pin;
    std::string m_pin_state = "READY";
    int m_pin_tries = 3;
    int m_creg_mode = 0;
    int m_cops_format = 0;
    int m_next_mr = 1;
    std::string m_mem1 = "SM";

    struct ReplyRule {
        std::string prefix;
        int remaining;  // 0 = for ever
        std::vector<std::string> lines;
    };
    std::deque<ReplyRule> m_replies;
    SimStorage m_storage;
    std::vector<std::string> m_received;
    std::vector<std::string> m_sent;
};

} // namespace dovrel::modemsim
