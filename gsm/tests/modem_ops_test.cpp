// Initialisation and the SIM PIN, against the modem simulator.

#include "gsm/tests/modem_fixture.h"

namespace dovrel::gsm {
namespace {

using Lines = std::vector<std::string>;

class AcquireTest : public test::ModemFixture {};

// Each configured init string is sent with "AT" put in front of it, between the plain AT and ATE0.
TEST_F(AcquireTest, SendsTheInitialisationInOrder) {
    auto id = acquire({}, {"+CSCS=\"GSM\"", "S0=0"});
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_EQ(id->manufacturer, "ModemSim");
    EXPECT_EQ(id->model, "SIM-1");
    EXPECT_EQ(id->revision, "1.0");
    EXPECT_EQ(ops.identity().model, "SIM-1");
    EXPECT_EQ(sim.dialogue(), (Lines{"AT&F", "AT", "AT+CSCS=\"GSM\"", "ATS0=0", "ATE0", "AT+CMEE=1", "AT+GMI",
                                     "AT+GMM", "AT+GMR", "AT+CSMS=0", "AT+CMGF=0"}));
    // The engine keeps the timeout from the timings it was built with.
    EXPECT_EQ(engine.default_timeout(), test::fast_timings().default_timeout_ms);
}

TEST_F(AcquireTest, OnlyThePlainAtMustSucceed) {
    // Every command except the plain AT is refused, and acquiring must still succeed, with
    // "Unknown" as the manufacturer and empty model and revision.
    for (const char* refused : {"AT&F", "ATS0", "ATE0", "AT+CMEE", "AT+CSMS", "AT+CMGF", "AT+GMI", "AT+GMM", "AT+GMR"}) {
        sim.control(std::string("reply 0 ") + refused + " ERROR");
    }
    auto id = acquire({}, {"S0=0"});
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_EQ(id->manufacturer, "Unknown");
    EXPECT_EQ(id->model, "");
    EXPECT_EQ(id->revision, "");
}

TEST_F(AcquireTest, FailsWhenTheModemDoesNotAnswerAt) {
    sim.control("silence on");
    auto id = acquire();
    ASSERT_FALSE(id.ok());
    // A silent modem fails the plain AT with the engine's timeout error, and that error becomes
    // the acquire result.
    EXPECT_EQ(id.error(), "TIMEOUT ERROR");
}

TEST_F(AcquireTest, FailsOnLineParametersItCannotApply) {
    // "fast" is no usable speed, so acquiring fails before any command reaches the modem.
    auto id = ops.acquire(&sim.port(), {}, "fast,n,8,1", {}, {});
    EXPECT_FALSE(id.ok());
    EXPECT_TRUE(sim.dialogue().empty());
}

TEST_F(AcquireTest, PinIsSentOnlyWhenTheSimAsks) {
    auto id = acquire("1234");
    ASSERT_TRUE(id.ok()) << id.error();
    // The SIM needs no PIN: a PIN sent anyway would count as a wrong try.
    EXPECT_EQ(sim.dialogue().front(), "AT+CPIN?");
    // The PIN query comes before the reset, and when the SIM reports no PIN needed, nothing else
    // comes between them.
    EXPECT_EQ(sim.dialogue()[1], "AT&F");
}

TEST_F(AcquireTest, PinTheSimAsksForUnlocksIt) {
    sim.control("pin 1234");
    auto id = acquire("1234");
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_EQ(sim.sim().pin_state(), "READY");
    EXPECT_EQ((Lines{sim.dialogue()[0], sim.dialogue()[1]}), (Lines{"AT+CPIN?", "AT+CPIN=1234"}));
    // The PIN appears in the sent dialogue but never in the log sink.
    EXPECT_FALSE(hook.contains("1234"));
}

// Regression: a refused PIN was sent again at every reopening and locked the SIM within a minute.
TEST_F(AcquireTest, RefusedPinIsNotSentAgainUntilTheConfigurationChanges) {
    // The simulated SIM wants 1234, so sending 9999 is refused, though acquiring still succeeds.
    sim.control("pin 1234");
    ASSERT_TRUE(acquire("9999").ok());
    EXPECT_EQ(sim.dialogue()[1], "AT+CPIN=9999");
    ASSERT_EQ(service.texts("STATUS").size(), 1u);
    EXPECT_NE(service.texts("STATUS")[0].find("SIM refused the PIN"), std::string::npos);

    for (int reopen = 0; reopen < 3; ++reopen) {
        sim.control("clear");
        ASSERT_TRUE(acquire("9999").ok());
        // Once a PIN is refused, later acquires with the same PIN only query the SIM and then go
        // straight on to the reset.
        EXPECT_EQ(sim.dialogue()[0], "AT+CPIN?");
        EXPECT_EQ(sim.dialogue()[1], "AT&F");
    }
    // Only the first acquire used up a try.
    EXPECT_EQ(sim.sim().pin_state(), "SIM PIN");  // two tries left, not locked
    EXPECT_NE(service.texts("STATUS").back().find("not sent"), std::string::npos);

    // The user corrects the PIN: the new one is tried.
    sim.control("clear");
    ASSERT_TRUE(acquire("1234").ok());
    // A different PIN counts as a changed configuration, so it is sent despite the earlier
    // refusal.
    EXPECT_EQ(sim.dialogue()[1], "AT+CPIN=1234");
    EXPECT_EQ(sim.sim().pin_state(), "READY");
    EXPECT_FALSE(hook.contains("9999"));
    EXPECT_FALSE(service.contains("9999"));
}

// forget_refused_pin clears the refusal, so the same PIN is sent again without any change to the
// configuration.
TEST_F(AcquireTest, ForgettingTheRefusalTriesTheSamePinAgain) {
    sim.control("pin 1234");
    ASSERT_TRUE(acquire("9999").ok());
    ops.forget_refused_pin();
    sim.control("clear");
    ASSERT_TRUE(acquire("9999").ok());
    EXPECT_EQ(sim.dialogue()[1], "AT+CPIN=9999");
}

class StoragesTest : public test::ModemFixture {};

TEST_F(StoragesTest, ReadsTheModemsAnswer) {
    ready();
    sim.control("cpms +CPMS: (\"ME\",\"SM\",\"SR\"),(\"ME\",\"SM\"),(\"ME\",\"SM\")");
    // The storage list comes from the first bracketed group of the AT+CPMS=? answer, and a refused
    // query fails the call.
    EXPECT_EQ(ops.storages(true).value(), (Lines{"ME", "SM", "SR"}));
    sim.control("reply 1 AT+CPMS=? ERROR");
    EXPECT_FALSE(ops.storages(true).ok());
}

} // namespace
} // namespace dovrel::gsm
