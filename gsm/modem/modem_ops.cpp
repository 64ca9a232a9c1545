/*
 * Brings an open channel up as a modem and reads its storage names. acquire applies the line mode,
 * hands the channel to the engine unless listen already did, ends any pending PDU entry, and
 * enters the PIN if the SIM asks. It then runs the reset sequence, whose required steps must pass,
 * the caller's init commands, the setup steps, the identity queries and the SMS-mode steps, in
 * that order. enter_pin remembers a PIN the SIM refused, so it is not sent again until
 * forget_refused_pin clears it.
 */
#include "gsm/modem/modem_ops.h"

#include "gsm/modem/line_params.h"
#include "gsm/modem/reply_parsers.h"
#include "gsm/modem/sequences.h"

namespace dovrel::gsm {

ModemOps::ModemOps(AtEngine& engine, PduDecoder decoder, LogFn hook_log, LogFn service_log)
    : m_engine(engine), m_decoder(std::move(decoder)), m_hook_log(std::move(hook_log)),
      m_service_log(std::move(service_log)) {}

namespace {

// Only PIN steps name a timeout here; every other step passes 0 to atcmd.
int step_timeout(const AtTimings& timings, StepTimeout kind) {
    return kind == StepTimeout::Pin ? timings.pin_timeout_ms : 0;
}

} // namespace

void ModemOps::listen(QIODevice* channel, AtEngine::UnsolicitedHandler handler, const std::string& mode) {
    // Lines read at a wrong speed are garbage; a failure to apply is acquire()'s to report.
    if (auto params = parse_line_params(mode.empty() ? default_line_params : mode)) {
        (void)apply_line_params(channel, *params);
    }
    m_engine.manage(channel, std::move(handler));
}

Result<ModemIdentity> ModemOps::acquire(QIODevice* channel, AtEngine::UnsolicitedHandler handler,
                                        const std::string& mode, const std::string& pin,
                                        const std::vector<std::string>& inits) {
    const AtTimings& t = m_engine.timings();
    // A channel listen() already gave to the engine keeps its reader, so reading is paused instead
    // of just waiting, and manage() is not called a second time below.
    const bool listening = m_engine.manages(channel);
    if (listening) {
        m_engine.pause_reading(t.acquire_pause_ms);
    } else {
        m_engine.delay(t.acquire_pause_ms);
    }
    // An empty mode means the default "19200,n,8,1"; unlike in listen(), a bad mode or one that
    // cannot be applied ends acquire with its error.
    auto params = parse_line_params(mode.empty() ? default_line_params : mode);
    if (!params) {
        return Error{params.error()};
    }
    if (auto applied = apply_line_params(channel, *params); !applied) {
        return Error{applied.error()};
    }
    if (!listening) {
        m_engine.manage(channel, std::move(handler));
    }
    // A modem left waiting for a PDU takes every command as PDU text and never answers: end the
    // entry before the first command.
    (void)m_engine.cancel_entry();
    if (!pin.empty()) {
        // The longer PIN timeout holds only for enter_pin's commands; the default is set back
        // before the reset steps run.
        m_engine.set_default_timeout(t.pin_timeout_ms);
        enter_pin(pin);
    }
    m_engine.set_default_timeout(t.default_timeout_ms);

    // Steps run in order, and only a failing MustSucceed step ends the run. Only the reset
    // sequence's error ends acquire; failures in setup and SMS mode are ignored.
    auto run_steps = [&](const auto& steps) -> Status {
        for (const AtStep& step : steps) {
            auto r = m_engine.atcmd(std::string(step.command), step_timeout(t, step.timeout));
            if (!r.ok() && step.policy == StepPolicy::MustSucceed) {
                return make_error(r.message());
            }
        }
        return ok_status();
    };
    if (auto reset = run_steps(reset_sequence); !reset) {
        return Error{reset.error()};
    }
    for (const auto& init : inits) {
        (void)m_engine.atcmd(init);
    }
    (void)run_steps(setup_sequence);

    ModemIdentity identity;
    // The identity commands fill these fields by position, so identity_commands must have no more
    // than three entries. A command that fails leaves its field as it was: "Unknown" for the
    // manufacturer, empty for the others.
    std::string* fields[] = {&identity.manufacturer, &identity.model, &identity.revision};
    for (std::size_t i = 0; i < identity_commands.size(); ++i) {
        auto r = m_engine.atcmd(std::string(identity_commands[i]));
        if (r.ok()) {
            *fields[i] = r.lines().empty() ? std::string() : r.lines().front();
        }
    }
    m_identity = identity;
    (void)run_steps(sms_mode_sequence);
    return identity;
}

void ModemOps::enter_pin(const std::string& pin) {
    // Ask first: a PIN sent to a SIM that wants none, or sent again after a refusal, counts as a
    // wrong try, and three of them lock the SIM.
    auto state = m_engine.atcmd("+CPIN?");
    // The PIN is sent only when the state is exactly "SIM PIN": "READY", "SIM PUK", no +CPIN line
    // or a failed query sends nothing.
    auto wanted = state.ok() ? parse_cpin_read(state.lines()) : std::nullopt;
    if (!wanted || *wanted != "SIM PIN") {
        return;
    }
    if (m_refused_pin && *m_refused_pin == pin) {
        m_service_log("STATUS", "SIM PIN not sent: the SIM refused it before; it is tried again when the "
                                "configuration changes");
        return;
    }
    auto r = m_engine.atcmd("+CPIN=" + pin);
    // Only an error whose from_modem() holds records the PIN; any other failure leaves the same
    // PIN free to be sent at the next acquire.
    if (!r.ok() && r.error().from_modem()) {
        m_refused_pin = pin;
        m_service_log("STATUS", "SIM refused the PIN (" + r.message()
                                    + "); it is not sent again until the configuration changes");
    }
}

Result<std::vector<std::string>> ModemOps::storages(bool readable_only) {
    auto r = m_engine.atcmd("+CPMS=?");
    if (!r.ok()) {
        return make_error(r.message());
    }
    // The first line that contains "+CPMS:" is parsed. When there is none, the empty text makes
    // parse_cpms_test fall back to "ME" and "SM".
    for (const auto& line : r.lines()) {
        if (line.find("+CPMS:") != std::string::npos) {
            return parse_cpms_test(line, readable_only);
        }
    }
    return parse_cpms_test("", readable_only);
}

} // namespace dovrel::gsm
