/*
 * Interprets one control-language line: its first space-separated word picks an action on the
 * ModemSim and the rest is the argument. Result lines come back followed by "OK", or only "ERROR
 * <reason>" when the usage is wrong. quit only sets a flag, which ControlServer checks after each
 * line.
 */
#include "tools/modemsim/sim_control.h"

#include "runtime/ascii_text.h"
#include "tools/modemsim/modem_sim.h"

#include <QByteArray>

namespace dovrel::modemsim {

namespace {

// Skips leading spaces, takes the word up to the next space, and returns the rest without its
// leading spaces. "  reply 2 AT" gives {"reply", "2 AT"}, and all spaces give two empty strings.
std::pair<std::string, std::string> split_word(const std::string& text) {
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) {
        return {};
    }
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) {
        return {text.substr(start), {}};
    }
    std::size_t rest = text.find_first_not_of(' ', end);
    return {text.substr(start, end - start), rest == std::string::npos ? std::string() : text.substr(rest)};
}

// Always returns at least one element: "a||b" gives {"a","","b"} and "" gives {""}.
std::vector<std::string> split_bars(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t bar = text.find('|', start);
        out.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) {
            return out;
        }
        start = bar + 1;
    }
}

// Fills value with the whole text as a decimal number; false (value kept) when it is not one.
bool parse_int(const std::string& s, int& value) {
    auto number = to_int(s);
    if (number) value = *number;
    return number.has_value();
}

} // namespace

std::vector<std::string> SimControl::execute(const std::string& line) {
    auto [verb, rest] = split_word(line);
    std::vector<std::string> out;
    auto error = [](const std::string& why) { return std::vector<std::string>{"ERROR " + why}; };

    if (verb == "inject") {
        if (rest.empty()) {
            return error("inject needs a line");
        }
        m_sim.inject(split_bars(rest));
    } else if (verb == "raw") {
        // fromHex skips characters that are not hex digits, and an empty argument writes nothing
        // but still answers OK.
        QByteArray octets = QByteArray::fromHex(QByteArray::fromStdString(rest));
        m_sim.write_raw(octets.toStdString());
    } else if (verb == "store") {
        auto [storage, tail] = split_word(rest);
        auto [pdu, stat_text] = split_word(tail);
        int stat = 0;
        // stat defaults to 0, and a stat that is present but not a number is a usage error.
        if (pdu.empty() || (!stat_text.empty() && !parse_int(stat_text, stat))) {
            return error("usage: store <storage> <hexpdu> [stat]");
        }
        auto index = m_sim.storage().store(storage, pdu, stat);
        if (!index) {
            return error("storage " + storage + " unknown or full");
        }
        out.push_back("index " + std::to_string(*index));
    } else if (verb == "messages") {
        for (const auto& m : m_sim.storage().messages(rest)) {
            out.push_back(std::to_string(m.index) + " " + std::to_string(m.stat) + " " + m.pdu);
        }
    } else if (verb == "sent") {
        out = m_sim.sent();
    } else if (verb == "reply") {
        auto [count_text, tail] = split_word(rest);
        auto [prefix, answer] = split_word(tail);
        int count = 0;
        if (!parse_int(count_text, count) || count < 0 || prefix.empty() || answer.empty()) {
            return error("usage: reply <count> <prefix> <answer>[|<line>...]");
        }
        // The answer keeps its inner spaces, as in "reply 1 AT+CSQ +CSQ: 5,99|OK". Count 0 answers
        // every matching command.
        m_sim.add_reply(prefix, count, answer == "-" ? std::vector<std::string>{} : split_bars(answer));
    } else if (verb == "hold") {
        if (rest.empty()) {
            return error("usage: hold <prefix>");
        }
        m_sim.hold(rest);
    } else if (verb == "release") {
        // OK even when no hold had begun.
        m_sim.release();
    } else if (verb == "replies-clear") {
        m_sim.clear_replies();
    } else if (verb == "silence") {
        auto [mode, count_text] = split_word(rest);
        int count = 0;
        // "after-send" needs a positive count. Anything else must be exactly "on" or "off", so
        // "silence after-send 0" is a usage error.
        if (mode == "after-send" && parse_int(count_text, count) && count > 0) {
            m_sim.silence_after_send(count);
        } else if (rest != "on" && rest != "off") {
            return error("usage: silence on|off|after-send <count>");
        } else {
            m_sim.set_silent(rest == "on");
        }
    } else if (verb == "model") {
        m_sim.set_model(rest);
    } else if (verb == "manufacturer") {
        m_sim.set_manufacturer(rest);
    } else if (verb == "revision") {
        m_sim.set_revision(rest);
    } else if (verb == "cpms") {
        m_sim.set_cpms_test(rest);
    } else if (verb == "storage") {
        if (rest.empty()) {
            return error("usage: storage <name>");
        }
        m_sim.storage().add_storage(rest);
    } else if (verb == "pin") {
        // "none" means no PIN, so the SIM is ready at once.
        m_sim.set_pin(rest == "none" ? std::string() : rest);
    } else if (verb == "dump") {
        out = m_sim.received();
    } else if (verb == "clear") {
        m_sim.clear_received();
    } else if (verb == "hangup") {
        // The simulator keeps running after the line is closed.
        m_sim.hang_up();
    } else if (verb == "quit") {
        m_quit = true;
    } else {
        return error("unknown command: " + verb);
    }
    // OK follows any result lines, so an empty messages or sent answers just OK.
    out.push_back("OK");
    return out;
}

} // namespace dovrel::modemsim
