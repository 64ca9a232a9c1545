#pragma once
// Every wait of the modem link in one place, so tests can run the real sequences with shrunk times.

namespace dovrel::gsm {

struct AtTimings {
    int prompt_delay_ms = 300;       // pause between the "> " prompt and writing the PDU
    int pin_timeout_ms = 4000;       // AT+CPIN? and AT+CPIN=<pin>
    int default_timeout_ms = 14000;  // every other command that names no time-out of its own
    int acquire_pause_ms = 1000;     // before touching a freshly opened line
    int list_timeout_ms = 30000;     // AT+CMGL
    int send_timeout_ms = 30000;     // AT+CMGS
    int send_retry_pause_ms = 2000;  // between tries of the at-once strategy
    int send_pass_pause_ms = 400;    // before each pass of the prompt strategies
    int drain_quiet_ms = 500;        // quiet line needed after a time-out before the next command
    int drain_limit_ms = 5000;       // a line that never goes quiet is given up on after this long
    // The modem thread's own waits.
    int open_pause_ms = 4000;        // after opening the port, before initialising
    int check_timeout_ms = 2000;     // the AT of each poll
    int hangup_timeout_ms = 2000;    // ATH and AT+CHUP
    int poll_interval_ms = 10000;    // longest wait between polls
    int disabled_wait_ms = 15000;    // disabled or unopenable port: wait before the next try
    int release_wait_ms = 3000;      // recovery: before releasing the closed port's handle
    int reopen_wait_ms = 15000;      // recovery: before reopening
    // The port without a working modem this long (not yet opened or initialised, or recovering from
    // a modem that stopped answering): the spool table's rows waiting in its queue go back to the
    // table, so that another port of the table sends them.
    int away_limit_ms = 5 * 60 * 1000;

    // The same sequence with every wait divided by divisor (at least 1 ms each).
    AtTimings scaled_down(int divisor) const {
        auto s = [divisor](int ms) { return ms / divisor > 0 ? ms / divisor : 1; };
        AtTimings t;
        t.prompt_delay_ms = s(prompt_delay_ms);
        t.pin_timeout_ms = s(pin_timeout_ms);
        t.default_timeout_ms = s(default_timeout_ms);
        t.acquire_pause_ms = s(acquire_pause_ms);
        t.list_timeout_ms = s(list_timeout_ms);
        t.send_timeout_ms = s(send_timeout_ms);
        t.send_retry_pause_ms = s(send_retry_pause_ms);
        t.send_pass_pause_ms = s(send_pass_pause_ms);
        t.drain_quiet_ms = s(drain_quiet_ms);
        t.drain_limit_ms = s(drain_limit_ms);
        t.open_pause_ms = s(open_pause_ms);
        t.check_timeout_ms = s(check_timeout_ms);
        t.hangup_timeout_ms = s(hangup_timeout_ms);
        t.poll_interval_ms = s(poll_interval_ms);
        t.disabled_wait_ms = s(disabled_wait_ms);
        t.release_wait_ms = s(release_wait_ms);
        t.reopen_wait_ms = s(reopen_wait_ms);
        t.away_limit_ms = s(away_limit_ms);
        return t;
    }
};

} // namespace dovrel::gsm
