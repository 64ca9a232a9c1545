#pragma once
// An engine and the modem operations on an in-process simulator, with a stand-in decoder: PDUs
// starting "FF" do not decode, every other one becomes a record whose text is the PDU.

#include "gsm/at/at_engine.h"
#include "gsm/modem/modem_ops.h"
#include "gsm/tests/sim_port.h"

#include <gtest/gtest.h>

namespace dovrel::gsm::test {

class ModemFixture : public testing::Test {
protected:
    ModemFixture()
        : engine(hook.sink(), fast_timings()),
          ops(engine, fake_decoder(), hook.sink(), service.sink()) {}

    static PduDecoder fake_decoder() {
        return [](const std::string& hex, bool) -> Result<IncomingRecord> {
            if (hex.rfind("FF", 0) == 0) {
                return make_error("bad first octet");
            }
            return IncomingRecord({{"text", hex}, {"raw", hex}});
        };
    }

    Result<ModemIdentity> acquire(const std::string& pin = {}, const std::vector<std::string>& inits = {}) {
        return ops.acquire(&sim.port(), {}, "19200,n,8,1", pin, inits);
    }

    // Acquires, then forgets the dialogue so far.
    void ready() {
        auto id = acquire();
        ASSERT_TRUE(id.ok()) << id.error();
        sim.control("clear");
    }

    SimPort sim;
    RecordingLog hook;
    RecordingLog service;
    AtEngine engine;
    ModemOps ops;
};

} // namespace dovrel::gsm::test
