// Sending with each model's strategy, retries and failures, against the modem simulator.

#include "gsm/tests/modem_fixture.h"

#include <QObject>

namespace dovrel::gsm {
namespace {

using Lines = std::vector<std::string>;

// An SMS-SUBMIT without SMSC address ("00"), TPDU length 16.
const std::string submit = "0001000791942143F5000005C8329BFD06";
// submit without its leading "00" SMSC field; this is what a model gets when its strategy sends
// the PDU without the SMSC field.
const std::string submit_no_sca = "01000791942143F5000005C8329BFD06";
// The same with an SMSC address: 7 octets of SMSC field.
const std::string submit_sca = "0791947106004034" "01000791942143F5000005C8329BFD06";
// A second PDU, so a send has two parts.
const std::string part2 = "0041000791942143F50000060500030A0202C834";

// The encoder hands back the same fixed PDUs every time it is called.
PduEncoder parts(Lines pdus) {
    return [pdus] { return Result<Lines>(pdus); };
}

struct StrategyCase {
    const char* name;
    const char* model;
    std::string pdu;
    Lines dialogue;
};

// The fixture's simulator, engine and log, with one strategy case per run.
class SendStrategyTest : public test::ModemFixture, public testing::WithParamInterface<StrategyCase> {};

// The model is set on the simulator before ready(), and the expected dialogue shows whether the
// PDU went out with or without its SMSC field.
TEST_P(SendStrategyTest, SendsThePduTheModelWants) {
    sim.control(std::string("model ") + GetParam().model);
    ready();
    auto sent = ops.sendsms(parts({GetParam().pdu}));
    ASSERT_TRUE(sent.ok()) << sent.error();
    EXPECT_EQ(sim.dialogue(), GetParam().dialogue);
}

INSTANTIATE_TEST_SUITE_P(
    Models, SendStrategyTest,
    testing::Values(
        // The GC83 counts no SMSC field: it gets the PDU without it first, announced with length 16.
        StrategyCase{"gc83", "GC83", submit, {"AT+CMGF=0", "AT+CMGS=16", "<PDU> " + submit_no_sca}},
        StrategyCase{"gc83_with_smsc", "Ericsson GC83", submit_sca, {"AT+CMGF=0", "AT+CMGS=16", "<PDU> " + submit_no_sca}},
        StrategyCase{"other_model", "SIM-1", submit, {"AT+CMGF=0", "AT+CMGS=16", "<PDU> " + submit}},
        StrategyCase{"other_with_smsc", "SIM-1", submit_sca, {"AT+CMGF=0", "AT+CMGS=16", "<PDU> " + submit_sca}},
        // Written at once without waiting for the prompt (the trailing CR is an empty command line).
        StrategyCase{"falcom", "Falcom A2D", submit, {"AT+CMGF=0", "AT+CMGS=16", "<PDU> " + submit}},
        StrategyCase{"v300", "MODEL=V300", submit, {"AT+CMGF=0", "AT+CMGS=16", "<PDU> " + submit}}),
    [](const auto& info) { return std::string(info.param.name); });

class SendTest : public test::ModemFixture {};

// The first AT+CMGS is refused, the second accepted: the PDU goes first as given, then without its
// SMSC field, and only the refusal appears under "error".
TEST_F(SendTest, FallsBackToTheOtherPduForm) {
    ready();
    sim.control("reply 1 AT+CMGS +CMS ERROR: 500");
    sim.control("reply 1 AT+CMGS +CMGS: 9|OK");
    ASSERT_TRUE(ops.sendsms(parts({submit})).ok());
    EXPECT_EQ(sim.dialogue(), (Lines{"AT+CMGF=0", "AT+CMGS=16", "<PDU> " + submit, "AT+CMGS=16", "<PDU> " + submit_no_sca}));
    EXPECT_EQ(hook.texts("error"), Lines{"Send Failed: +CMS ERROR: 500"});
}

// One CMGS for the accepted first part, then five passes of two forms each for the second, 11 in
// all; only the first form of each pass logs an error, so there are five.
TEST_F(SendTest, SecondPartRejectedFiveTimesFailsTheSend) {
    ready();
    // Once the first part is through, the modem rejects everything.
    QObject::connect(&sim.sim(), &modemsim::ModemSim::command_received, [this](const QString& line) {
        if (line == QString::fromStdString("<PDU> " + submit)) {
            sim.control("reply 0 AT+CMGS +CMS ERROR: 500");
        }
    });
    auto sent = ops.sendsms(parts({submit, part2}));
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), "+CMS ERROR: 500");
    EXPECT_EQ(sim.sim().sent(), Lines{submit});
    EXPECT_EQ(hook.texts("error").size(), 5u);  // attempt A of each pass
    int cmgs = 0;
    for (const auto& line : sim.dialogue()) {
        cmgs += line.rfind("AT+CMGS=", 0) == 0;
    }
    EXPECT_EQ(cmgs, 1 + 5 * 2);
}

// An AtOnce model has no second form, so five refused attempts leave five identical error lines.
TEST_F(SendTest, AtOnceModelTriesFiveTimes) {
    sim.control("model Falcom A2D");
    ready();
    sim.control("reply 0 AT+CMGS +CMS ERROR: 38");
    auto sent = ops.sendsms(parts({submit}));
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), "+CMS ERROR: 38");
    EXPECT_EQ(hook.texts("error"), Lines(5, "Send Failed: +CMS ERROR: 38"));
}

// AT+CMGF=0 goes out before the encoder is called, and an encoder error stops the send before any
// AT+CMGS.
TEST_F(SendTest, EncoderErrorSendsNothing) {
    ready();
    auto sent = ops.sendsms([] { return Result<Lines>(make_error("bad recipient")); });
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), "bad recipient");
    EXPECT_EQ(sim.dialogue(), Lines{"AT+CMGF=0"});
}

// Hanging up once the PDU arrives marks the port as failed; after that no further attempt follows,
// so one error line remains.
TEST_F(SendTest, PortFailureStopsTheRetries) {
    ready();
    sim.control("reply 1 AT+CMGS -");
    QObject::connect(&sim.sim(), &modemsim::ModemSim::command_received, [this](const QString& line) {
        if (line.startsWith("<PDU>")) {
            sim.sim().hang_up();
        }
    });
    auto sent = ops.sendsms(parts({submit}));
    ASSERT_FALSE(sent.ok());
    EXPECT_TRUE(engine.port_failed());
    EXPECT_EQ(hook.texts("error").size(), 1u);
}

} // namespace
} // namespace dovrel::gsm
