#pragma once
// Workers that accept their messages and do nothing else: the SOAP clients' test runs a service
// whose rules and mailbox have no work, so that only the web worker and the modem answer.

#include "bus/workers.h"

namespace dovrel::service {

class IdleDbWorker : public DbWorker {
public:
    Status read_dvr(const RulesLoad&) override { return ok_status(); }
    void incoming_sms(const IncomingRecord&) override {}
    void confirm_sent(const OutgoingRequest&, SendStatus) override {}
};

class IdlePop3Worker : public Pop3Worker {
public:
    void set_parameters(const PortConfiguration&) override {}
};

} // namespace dovrel::service
