// The start of the modes with windows (the editor, the help viewer, the desktop service host) as
// processes, over the display settings a user may have.

#include "platform/ipc_client.h"
#include "platform/port_paths.h"
#include "platform/registry.h"
#include "testsupport/desktop/x_session.h"
#include "testsupport/failure_report.h"
#include "testsupport/local_listener.h"
#include "testsupport/missing_tool.h"
#include "testsupport/port_device.h"
#include "testsupport/scratch_env.h"
#include "testsupport/wait_until.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using dovrel::platform::Hive;
using dovrel::platform::Registry;
using dovrel::platform::RunAs;

enum class Mode { editor, help, desktop_service };

// What a start does with the row's settings.
enum class Outcome {
    serves,          // runs with its windows (or, for the desktop service host, without any)
    ends_with_line,  // ends with exit code 1 and the one line of the row on standard error
    ends_at_stop,    // still waits on the display when a SIGTERM comes, and ends by it
};

// The display a row's settings point at.
enum class Peer {
    none,
    x_server,        // a private Xvfb; "<x>" in the row stands for its ":N"
    silent_x,        // a listener at an X display's socket that takes connections and never answers;
                     // "<silent>" stands for its ":N"
    silent_wayland,  // a Wayland socket whose queue is full, so that a connect waits; its name is
                     // "wayland-silent" in XDG_RUNTIME_DIR
};

struct WindowStartCase {
    const char* name;
    Mode mode;
    Peer peer;
    // Each variable's value, or nullptr for unset.
    const char* display;
    const char* wayland_display;
    const char* platform;
    // Added after the mode's own arguments (Qt's options of the command line).
    const char* qt_option;
    const char* qt_option_value;
    Outcome outcome;
    const char* line;  // for ends_with_line
};

void PrintTo(const WindowStartCase& row, std::ostream* out) { *out << row.name; }

// A listener at the abstract X socket of a display nobody serves ("@/tmp/.X11-unix/X<n>", which libxcb
// tries first): it takes connections and never says a word, as any local user can make one.
class SilentXDisplay {
public:
    SilentXDisplay() {
        // Far above the displays that Xvfb -displayfd picks for the other tests (from 0 upwards).
        for (int number = 870; number < 990 && m_fd < 0; ++number) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
                fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
                continue;
            }
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
            std::memcpy(address.sun_path + 1, name.data(), name.size());
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd, 16) == 0) {
                m_fd = fd;
                m_display = ":" + std::to_string(number);
            } else {
                ::close(fd);
            }
        }
    }
    ~SilentXDisplay() {
        for (int taken : m_taken) ::close(taken);
        if (m_fd >= 0) ::close(m_fd);
    }
    SilentXDisplay(const SilentXDisplay&) = delete;
    SilentXDisplay& operator=(const SilentXDisplay&) = delete;

    const std::string& display() const { return m_display; }
    // Takes a connection that came meanwhile and keeps it open, unanswered; false when none came.
    bool take_connection() {
        if (!dovrel::test::readable_within(m_fd, std::chrono::milliseconds(0))) return false;
        const int taken = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (taken < 0) return false;
        m_taken.push_back(taken);
        return true;
    }

private:
    int m_fd = -1;
    std::string m_display;
    std::vector<int> m_taken;
};

// A Wayland socket whose queue of connections is full: a connect to it waits until one is taken.
class SilentWaylandDisplay {
public:
    explicit SilentWaylandDisplay(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ::unlink(path.c_str());
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A queue of length 0 holds one connection: the test's own fills it.
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, 0) != 0) return;
        m_filler = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(m_filler, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) m_ready = true;
    }
    ~SilentWaylandDisplay() {
        if (m_filler >= 0) ::close(m_filler);
        if (m_fd >= 0) ::close(m_fd);
    }
    SilentWaylandDisplay(const SilentWaylandDisplay&) = delete;
    SilentWaylandDisplay& operator=(const SilentWaylandDisplay&) = delete;

    bool ready() const { return m_ready; }

private:
    int m_fd = -1;
    int m_filler = -1;
    bool m_ready = false;
};

// Whether a thread of the process waits in connect().
bool waits_in_connect(qint64 pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        std::ifstream syscall_file(task.path() / "syscall");
        long number = -1;
        if (syscall_file >> number && number == SYS_connect) return true;
    }
    return false;
}

const char* mode_name(Mode mode) {
    switch (mode) {
    case Mode::editor: return "editor";
    case Mode::help: return "help viewer";
    case Mode::desktop_service: return "desktop service";
    }
    return "";
}

class WindowStart : public testing::TestWithParam<WindowStartCase> {
protected:
    void SetUp() override {
        // The desktop service host's port, as a user installed it: an empty rule table, no modem I/O.
        paths = dovrel::platform::port_paths(RunAs::desktop, 3);
        fs::create_directories(fs::path(paths.spool_base).parent_path());
        std::ofstream(paths.rule_file) << "DVRv1.00\n\n";
        ASSERT_TRUE(registry.write(Hive::current_user, dovrel::platform::port_key(3), "PortSettings", "9600,n,8,1,none-").ok());
        devices.give(registry, RunAs::desktop, 3);
        report.watch(mode_name(GetParam().mode), &process, paths.log_file);
    }
    void TearDown() override {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
        report.print_if_failed();
    }

    QStringList arguments(const WindowStartCase& row) const {
        QStringList args;
        if (row.mode == Mode::help) args << "-MODE=HELP" << "contents";
        if (row.mode == Mode::desktop_service) args << "-MODE=DS" << "COM3";
        if (row.qt_option) args << row.qt_option << row.qt_option_value;
        return args;
    }
    // The value with "<x>" and "<silent>" replaced by the displays they stand for.
    QString expand(const char* value) const {
        return QString::fromUtf8(value)
            .replace("<x>", x.display())
            .replace("<silent>", QString::fromStdString(silent_x.display()));
    }
    // The IPC name that a mode serves once its start is over.
    static const char* served_name(Mode mode) {
        switch (mode) {
        case Mode::editor: return "dovrelEditor";
        case Mode::help: return "BrannickHelp.dovrel";
        case Mode::desktop_service: return "dovrel.com3";
        }
        return "";
    }

    Registry registry;
    dovrel::platform::PortPaths paths;
    dovrel::test::PortDevices devices;
    dovrel::test::XSession x;  // started for the rows that name it
    SilentXDisplay silent_x;
    QProcess process;
    dovrel::test::FailureReport report;
};

// Guards the start of every mode with windows. The editor and the help viewer made their application
// object at once: without a usable display Qt's start ended them by abort (SIGABRT, exit code 134, a
// core file) with no word of ours. An X display that takes the connection and never answers held
// every mode's start for ever, and the desktop service host's start held SIGTERM meanwhile, so that
// only SIGKILL ended it; the Wayland check's connect() waited the same way on a full queue. And "-platform xcb"
// without a display was named "offscreen". Now each mode that cannot open a window ends with exit
// code 1 and one line that names the display, within the time limit, and a SIGTERM ends the start
// at any moment; the desktop service host serves without a display as before.
TEST_P(WindowStart, EndsWithOneLineOrServes) {
    const WindowStartCase& row = GetParam();
    if (row.peer == Peer::x_server) {
        for (const char* tool : {"Xvfb", "xdotool"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) { DOVREL_SKIP_WITHOUT_TOOL(tool << " missing"); }
        }
        ASSERT_TRUE(x.start_server()) << x.why().toStdString();
    }
    if (row.peer == Peer::silent_x) {
        ASSERT_FALSE(silent_x.display().empty()) << "no free X display number to listen at";
    }
    std::unique_ptr<SilentWaylandDisplay> silent_wayland;
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime_dir, nullptr);
    if (row.peer == Peer::silent_wayland) {
        silent_wayland = std::make_unique<SilentWaylandDisplay>(std::string(runtime_dir) + "/wayland-silent");
        ASSERT_TRUE(silent_wayland->ready());
    }

    auto env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}) {
        env.remove(name);
    }
    if (row.display) env.insert("DISPLAY", expand(row.display));
    if (row.wayland_display) env.insert("WAYLAND_DISPLAY", expand(row.wayland_display));
    if (row.platform) env.insert("QT_QPA_PLATFORM", row.platform);
    process.setProcessEnvironment(env);
    ASSERT_TRUE(dovrel::test::start_dovrel(process, arguments(row)));

    switch (row.outcome) {
    case Outcome::serves: {
        ASSERT_TRUE(dovrel::test::wait_until(
            [&] {
                return dovrel::platform::ipc_server_exists(served_name(row.mode)) ||
                       process.state() == QProcess::NotRunning;
            },
            60000));
        EXPECT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
        return;
    }
    case Outcome::ends_with_line: {
        // Within the display's time limit (10 s), with room for a busy machine.
        ASSERT_TRUE(process.waitForFinished(40000)) << "still starting after 40 s";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "ended by signal " << process.exitCode();
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_EQ(process.readAllStandardError().toStdString(), (expand(row.line) + "\n").toStdString());
        return;
    }
    case Outcome::ends_at_stop: {
        // The start waits on the display: the X listener got its connection, or a connect() waits.
        ASSERT_TRUE(dovrel::test::wait_until(
            [&] {
                if (process.state() == QProcess::NotRunning) return true;
                return row.peer == Peer::silent_x ? silent_x.take_connection() : waits_in_connect(process.processId());
            },
            30000))
            << "the start never reached the display";
        ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        ASSERT_TRUE(process.waitForFinished(5000)) << "SIGTERM did not end the start within 5 s";
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(process.exitCode(), SIGTERM);
        EXPECT_EQ(process.readAllStandardError().toStdString(), "");
        return;
    }
    }
}

constexpr const char* kNoDisplay = "dovrel: the platform \"xcb\" cannot start: DISPLAY is not set";
constexpr const char* kScreenSeven = "dovrel: the display \"<x>.7\" has no screen 7";
constexpr const char* kGarbage = "dovrel: cannot connect to the display \"garbage\"";
constexpr const char* kNoCompositor = "dovrel: cannot connect to the Wayland display \"wayland-99\"";
constexpr const char* kSilentX = "dovrel: the display \"<silent>\" does not answer";
constexpr const char* kSilentWayland = "dovrel: the Wayland display \"wayland-silent\" does not answer";

// The display settings of a user's report, each for the three modes; the desktop service host serves
// without a display (the README's desktop paragraph).
INSTANTIATE_TEST_SUITE_P(
    Settings, WindowStart,
    testing::Values(
        WindowStartCase{"EditorOnXServer", Mode::editor, Peer::x_server, "<x>", nullptr, nullptr, nullptr, nullptr,
                        Outcome::serves, ""},
        WindowStartCase{"HelpOnXServer", Mode::help, Peer::x_server, "<x>", nullptr, nullptr, nullptr, nullptr,
                        Outcome::serves, ""},
        WindowStartCase{"EditorDisplayUnset", Mode::editor, Peer::none, nullptr, nullptr, nullptr, nullptr, nullptr,
                        Outcome::ends_with_line, kNoDisplay},
        WindowStartCase{"HelpDisplayUnset", Mode::help, Peer::none, nullptr, nullptr, nullptr, nullptr, nullptr,
                        Outcome::ends_with_line, kNoDisplay},
        WindowStartCase{"DesktopServiceDisplayUnset", Mode::desktop_service, Peer::none, nullptr, nullptr, nullptr,
                        nullptr, nullptr, Outcome::serves, ""},
        WindowStartCase{"EditorDisplayEmpty", Mode::editor, Peer::none, "", nullptr, nullptr, nullptr, nullptr,
                        Outcome::ends_with_line, kNoDisplay},
        WindowStartCase{"HelpDisplayEmpty", Mode::help, Peer::none, "", nullptr, nullptr, nullptr, nullptr,
                        Outcome::ends_with_line, kNoDisplay},
        WindowStartCase{"DesktopServiceDisplayEmpty", Mode::desktop_service, Peer::none, "", nullptr, nullptr, nullptr,
                        nullptr, Outcome::serves, ""},
        WindowStartCase{"EditorScreenSeven", Mode::editor, Peer::x_server, "<x>.7", nullptr, nullptr, nullptr, nullptr,
                        Outcome::ends_with_line, kScreenSeven},
        WindowStartCase{"HelpScreenSeven", Mode::help, Peer::x_server, "<x>.7", nullptr, nullptr, nullptr, nullptr,
                        Outcome::ends_with_line, kScreenSeven},
        WindowStartCase{"DesktopServiceScreenSeven", Mode::desktop_service, Peer::x_server, "<x>.7", nullptr, nullptr,
                        nullptr, nullptr, Outcome::ends_with_line, kScreenSeven},
        WindowStartCase{"EditorGarbageDisplay", Mode::editor, Peer::none, "garbage", nullptr, nullptr, nullptr, nullptr,
                        Outcome::ends_with_line, kGarbage},
        WindowStartCase{"HelpGarbageDisplay", Mode::help, Peer::none, "garbage", nullptr, nullptr, nullptr, nullptr,
                        Outcome::ends_with_line, kGarbage},
        WindowStartCase{"DesktopServiceGarbageDisplay", Mode::desktop_service, Peer::none, "garbage", nullptr, nullptr,
                        nullptr, nullptr, Outcome::ends_with_line, kGarbage},
        WindowStartCase{"EditorWaylandAlone", Mode::editor, Peer::none, nullptr, "wayland-99", nullptr, nullptr, nullptr,
                        Outcome::ends_with_line, kNoCompositor},
        WindowStartCase{"HelpWaylandAlone", Mode::help, Peer::none, nullptr, "wayland-99", nullptr, nullptr, nullptr,
                        Outcome::ends_with_line, kNoCompositor},
        WindowStartCase{"DesktopServiceWaylandAlone", Mode::desktop_service, Peer::none, nullptr, "wayland-99", nullptr,
                        nullptr, nullptr, Outcome::ends_with_line, kNoCompositor},
        WindowStartCase{"EditorXcbWithoutDisplay", Mode::editor, Peer::none, nullptr, nullptr, "xcb", nullptr, nullptr,
                        Outcome::ends_with_line, kNoDisplay},
        WindowStartCase{"HelpXcbWithoutDisplay", Mode::help, Peer::none, nullptr, nullptr, "xcb", nullptr, nullptr,
                        Outcome::ends_with_line, kNoDisplay},
        WindowStartCase{"DesktopServiceXcbWithoutDisplay", Mode::desktop_service, Peer::none, nullptr, nullptr, "xcb",
                        nullptr, nullptr, Outcome::ends_with_line, kNoDisplay},
        WindowStartCase{"EditorXcbOptionWithoutDisplay", Mode::editor, Peer::none, nullptr, nullptr, nullptr,
                        "-platform", "xcb", Outcome::ends_with_line, kNoDisplay},
        WindowStartCase{"HelpXcbOptionWithoutDisplay", Mode::help, Peer::none, nullptr, nullptr, nullptr, "-platform",
                        "xcb", Outcome::ends_with_line, kNoDisplay},
        // The report of "-MODE=DS COM1 -platform xcb", which named the platform "offscreen".
        WindowStartCase{"DesktopServiceXcbOptionWithoutDisplay", Mode::desktop_service, Peer::none, nullptr, nullptr,
                        nullptr, "-platform", "xcb", Outcome::ends_with_line, kNoDisplay},
        WindowStartCase{"EditorSilentDisplay", Mode::editor, Peer::silent_x, "<silent>", nullptr, nullptr, nullptr,
                        nullptr, Outcome::ends_with_line, kSilentX},
        WindowStartCase{"HelpSilentDisplay", Mode::help, Peer::silent_x, "<silent>", nullptr, nullptr, nullptr, nullptr,
                        Outcome::ends_with_line, kSilentX},
        WindowStartCase{"DesktopServiceSilentDisplay", Mode::desktop_service, Peer::silent_x, "<silent>", nullptr,
                        nullptr, nullptr, nullptr, Outcome::ends_with_line, kSilentX},
        WindowStartCase{"EditorSilentDisplayStopped", Mode::editor, Peer::silent_x, "<silent>", nullptr, nullptr,
                        nullptr, nullptr, Outcome::ends_at_stop, ""},
        WindowStartCase{"HelpSilentDisplayStopped", Mode::help, Peer::silent_x, "<silent>", nullptr, nullptr, nullptr,
                        nullptr, Outcome::ends_at_stop, ""},
        // The report's steps: SIGTERM waited (held), and only SIGKILL ended the process.
        WindowStartCase{"DesktopServiceSilentDisplayStopped", Mode::desktop_service, Peer::silent_x, "<silent>", nullptr,
                        nullptr, nullptr, nullptr, Outcome::ends_at_stop, ""},
        WindowStartCase{"DesktopServiceSilentWayland", Mode::desktop_service, Peer::silent_wayland, nullptr,
                        "wayland-silent", nullptr, nullptr, nullptr, Outcome::ends_with_line, kSilentWayland},
        WindowStartCase{"EditorSilentWaylandStopped", Mode::editor, Peer::silent_wayland, nullptr, "wayland-silent",
                        nullptr, nullptr, nullptr, Outcome::ends_at_stop, ""},
        WindowStartCase{"HelpSilentWaylandStopped", Mode::help, Peer::silent_wayland, nullptr, "wayland-silent",
                        nullptr, nullptr, nullptr, Outcome::ends_at_stop, ""},
        WindowStartCase{"DesktopServiceSilentWaylandStopped", Mode::desktop_service, Peer::silent_wayland, nullptr,
                        "wayland-silent", nullptr, nullptr, nullptr, Outcome::ends_at_stop, ""}),
    [](const testing::TestParamInfo<WindowStartCase>& info) { return std::string(info.param.name); });

} // namespace
