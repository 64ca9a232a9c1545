// The simulator's control language and the modem state it changes, without a client on the line.

#include "tools/modemsim/modem_sim.h"
#include "tools/modemsim/sim_control.h"

#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace dovrel::modemsim {
namespace {

using Lines = std::vector<std::string>;

class SimControlTest : public testing::Test {
protected:
    ModemSim sim;
    SimControl control{sim};
};

TEST_F(SimControlTest, StoresListsAndReportsMessages) {
    EXPECT_EQ(control.execute("store SM 0011AA"), (Lines{"index 1", "OK"}));
    EXPECT_EQ(control.execute("store SM 0022BB 1"), (Lines{"index 2", "OK"}));
    EXPECT_EQ(control.execute("messages SM"), (Lines{"1 0 0011AA", "2 1 0022BB", "OK"}));
    // Listing unread marks it read; the freed slot is reused first.
    EXPECT_EQ(sim.storage().list("SM", 0).size(), 1u);
    EXPECT_EQ(sim.storage().messages("SM")[0].stat, 1);
    ASSERT_TRUE(sim.storage().erase("SM", 1));
    EXPECT_EQ(control.execute("store SM 0033CC"), (Lines{"index 1", "OK"}));
}

TEST_F(SimControlTest, RefusesMalformedCommands) {
    for (const char* bad : {"store XX 00", "store SM", "store SM 00 x", "reply x AT OK", "reply 1 AT",
                            "silence maybe", "silence after-send 0", "silence after-send x", "inject", "storage",
                            "frobnicate"}) {
        auto out = control.execute(bad);
        ASSERT_EQ(out.size(), 1u) << bad;
        EXPECT_EQ(out[0].rfind("ERROR ", 0), 0u) << bad;
    }
}

TEST_F(SimControlTest, SetsSimStateAndQuits) {
    control.execute("pin 1234");
    EXPECT_EQ(sim.pin_state(), "SIM PIN");
    control.execute("pin none");
    EXPECT_EQ(sim.pin_state(), "READY");
    EXPECT_FALSE(control.quit_requested());
    EXPECT_EQ(control.execute("quit"), Lines{"OK"});
    EXPECT_TRUE(control.quit_requested());
}

// A client on the simulator's line, as a modem link would be.
class SimLine {
public:
    explicit SimLine(const std::string& device) : m_fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~SimLine() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool is_open() const { return m_fd >= 0; }
    void write(const std::string& octets) {
        ASSERT_EQ(::write(m_fd, octets.data(), octets.size()), static_cast<ssize_t>(octets.size()));
    }
    // Serves the simulator's events until `text` comes, and takes what was read up to its end; false
    // when the time ran out.
    bool take_until(const std::string& text, int timeout_ms = 10000) {
        std::size_t at = std::string::npos;
        dovrel::test::wait_until(
            [&] {
                char buf[256];
                for (ssize_t n; (n = ::read(m_fd, buf, sizeof buf)) > 0;) {
                    m_seen.append(buf, static_cast<std::size_t>(n));
                }
                return (at = m_seen.find(text)) != std::string::npos;
            },
            timeout_ms);
        if (at == std::string::npos) return false;
        m_seen.erase(0, at + text.size());
        return true;
    }

private:
    int m_fd;
    std::string m_seen;
};

// Guards the count: "silence after-send 3" fell silent at the first send, so a test that lets the
// modem take some messages before the silent one could not arm it before they were sent.
TEST(SimSilenceTest, AfterSendConfirmsTheCountedSendsButTheLast) {
    ModemSim sim;
    std::string error;
    ASSERT_TRUE(sim.open(&error)) << error;
    SimControl control{sim};
    ASSERT_EQ(control.execute("silence after-send 3"), Lines{"OK"});
    SimLine line(sim.device_path());
    ASSERT_TRUE(line.is_open());
    line.write("ATE0\r");
    ASSERT_TRUE(line.take_until("OK"));
    const std::string pdu = "0001000791942143F5000005C8329BFD06";  // 16 octets after the SMSC field
    for (int send = 1; send <= 3; ++send) {
        line.write("AT+CMGS=16\r");
        ASSERT_TRUE(line.take_until("> ")) << "send " << send;
        line.write(pdu + "\x1a");
        if (send < 3) {
            EXPECT_TRUE(line.take_until("+CMGS: " + std::to_string(send))) << "send " << send;
        }
    }
    ASSERT_TRUE(dovrel::test::wait_until([&] { return sim.sent().size() == 3; }));
    // The third was taken but never confirmed, and the modem stays silent after it.
    line.write("AT\r");
    EXPECT_FALSE(line.take_until("+CMGS: 3", 1500));
    EXPECT_EQ(sim.received().back(), "AT");
}

// A hold keeps back what the modem writes once the named step of a send is reached, until released:
// the moment between two steps of a send stays open for as long as a test needs it.
struct HoldRow {
    const char* name;
    const char* prefix;     // what "hold" names
    const char* held_back;  // what must not arrive before the release
};

void PrintTo(const HoldRow& row, std::ostream* os) { *os << row.name; }

class SimHoldTest : public testing::TestWithParam<HoldRow> {};

TEST_P(SimHoldTest, KeepsTheOutputBackUntilReleased) {
    const HoldRow& row = GetParam();
    ModemSim sim;
    std::string error;
    ASSERT_TRUE(sim.open(&error)) << error;
    SimControl control{sim};
    SimLine line(sim.device_path());
    ASSERT_TRUE(line.is_open());
    line.write("ATE0\r");
    ASSERT_TRUE(line.take_until("OK"));
    ASSERT_FALSE(sim.release()) << "nothing is held before the hold begins";
    ASSERT_EQ(control.execute(std::string("hold ") + row.prefix), Lines{"OK"});
    const std::string pdu = "0001000791942143F5000005C8329BFD06";
    line.write("AT+CMGS=16\r");
    if (std::string(row.held_back) == "> ") {
        EXPECT_FALSE(line.take_until("> ", 500));
        ASSERT_EQ(control.execute("release"), Lines{"OK"});
    }
    ASSERT_TRUE(line.take_until("> "));
    line.write(pdu + "\x1a");
    ASSERT_TRUE(dovrel::test::wait_until([&] { return sim.sent().size() == 1; }));
    if (std::string(row.held_back) == "+CMGS: ") {
        EXPECT_FALSE(line.take_until("+CMGS: ", 500));
        EXPECT_TRUE(sim.holding());
        ASSERT_EQ(control.execute("release"), Lines{"OK"});
    }
    EXPECT_TRUE(line.take_until("+CMGS: 1"));
    EXPECT_FALSE(sim.holding());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SimHoldTest,
    testing::Values(HoldRow{"ThePrompt", "at+cmgs=", "> "},       // the command taken, its prompt held
                    HoldRow{"TheAnswer", "AT+CMGS", "+CMGS: "}),  // the PDU sent, its answer held
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimStorageTest, TpduLengthSkipsTheSmscField) {
    EXPECT_EQ(tpdu_length("0001000791942143F5000005C8329BFD06"), 16);
    EXPECT_EQ(tpdu_length("07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07"), 30);
    EXPECT_EQ(tpdu_length(""), 0);
    EXPECT_EQ(tpdu_length("ZZ"), 0);
}

} // namespace
} // namespace dovrel::modemsim
