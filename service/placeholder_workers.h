#pragma once
// Workers that accept their messages and do nothing else, for a process whose port has no modem,
// rules or mailbox work to do yet.

#include "bus/workers.h"

namespace dovrel::service {

class IdleCommWorker : public CommWorker {
public:
    void setioport(const PortConfiguration& config) override { m_config = config; }
    void push_sms(const OutgoingRequest&) override {}
    void cancel_by_key(const std::string&, const std::string&) override {}

private:
    PortConfiguration m_config;
};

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
