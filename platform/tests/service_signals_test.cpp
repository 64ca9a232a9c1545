/*
 * Checks that SIGHUP and SIGTERM raised inside the test process reach a ServiceSignals object as
 * reread_requested and stop_requested, emitted through the Qt event loop, and that a second object
 * cannot install while the first is installed. It also checks that notify_ready and
 * notify_stopping send "READY=1" and "STOPPING=1" datagrams to the socket named by NOTIFY_SOCKET.
 * A local NotifySocket binds such a socket and sets the variable only for its own lifetime, so
 * each block of the second test sees a fresh socket and a cleared variable afterwards.
 */
#include "platform/service_signals.h"
#include "testsupport/scratch_env.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace service_signals_test {

using namespace dovrel::platform;

TEST(ServiceSignals, TermAndHupArriveThroughTheEventLoop) {
    ServiceSignals signals_;
    ASSERT_TRUE(signals_.install().ok());
    QSignalSpy stop(&signals_, &ServiceSignals::stop_requested);
    QSignalSpy reread(&signals_, &ServiceSignals::reread_requested);
    ::raise(SIGHUP);
    ::raise(SIGHUP);
    // The two SIGHUPs may not be emitted together; wait returns on the first new emission.
    EXPECT_TRUE(reread.wait(5000));
    // If only one emission has been counted yet, this gives the second SIGHUP another second to
    // come through before the count is checked.
    if (reread.count() < 2) reread.wait(1000);
    EXPECT_EQ(reread.count(), 2);
    EXPECT_EQ(stop.count(), 0);
    ::raise(SIGTERM);
    EXPECT_TRUE(stop.wait(5000));
    ServiceSignals second;
    EXPECT_FALSE(second.install().ok());  // one catcher per process
}

namespace {

// A datagram socket standing in for systemd's notification socket; name "" = abstract.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& name) {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed, so the copied name needs no terminator of its own.
        std::memcpy(address.sun_path, name.data(), name.size());
        // A leading '@' becomes a NUL byte, which places the name in Linux's abstract socket
        // namespace while the environment variable keeps the '@' form.
        if (name[0] == '@') address.sun_path[0] = '\0';
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address),
               static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size()));
        setenv("NOTIFY_SOCKET", name.c_str(), 1);
    }
    ~NotifySocket() {
        ::close(m_fd);
        unsetenv("NOTIFY_SOCKET");
    }
    std::string receive() {
        char buffer[256];
        // MSG_DONTWAIT makes a missing datagram yield "" at once, so a notification that was never
        // sent fails the comparison instead of blocking the test.
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

private:
    int m_fd;
};

} // namespace

TEST(ServiceSignals, ReadinessGoesToTheNotifySocket) {
    unsetenv("NOTIFY_SOCKET");
    EXPECT_TRUE(notify_ready().ok());  // not under systemd: nothing to do
    {
        NotifySocket socket(dovrel::test::make_scratch_subdir("notify") + "/notify");
        ASSERT_TRUE(notify_ready().ok());
        EXPECT_EQ(socket.receive(), "READY=1");
        ASSERT_TRUE(notify_stopping().ok());
        EXPECT_EQ(socket.receive(), "STOPPING=1");
    }
    {
        NotifySocket socket("@dovrel-test-notify-" + std::to_string(::getpid()));
        ASSERT_TRUE(notify_ready().ok());
        EXPECT_EQ(socket.receive(), "READY=1");
    }
    // A name that is neither an absolute path nor '@'-prefixed is expected to be refused.
    setenv("NOTIFY_SOCKET", "relative", 1);
    EXPECT_FALSE(notify_ready().ok());
    unsetenv("NOTIFY_SOCKET");
}

} // namespace service_signals_test
