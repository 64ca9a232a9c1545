#pragma once
// The POP3 thread's worker as the service core sees it. The core constructs it with
// reception_options(run_as, port_number), its bus's LogFn and a DeliverFn that calls ServiceBus::incoming_sms_db,
// and moves it into the POP3 thread.

#include "bus/workers.h"
#include "gateways/pop3/pop3_reception.h"

namespace dovrel::pop3 {

class Pop3ReceptionWorker : public service::Pop3Worker {
public:
    Pop3ReceptionWorker(Pop3ReceptionOptions options, LogFn log, DeliverFn deliver);

    // Takes the x01bypop page of the configuration (the empty configuration of shutdown has none).
    void set_parameters(const service::PortConfiguration& config) override;
    void hold_reception(bool hold) override { m_reception->hold(hold); }

    Pop3Reception* reception() const { return m_reception; }

private:
    Pop3Reception* m_reception;  // a child, so that it moves into the worker's thread with it
};

} // namespace dovrel::pop3
