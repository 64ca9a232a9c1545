// The desktop as a new user meets it, on a private X display with a window manager: the editor
// started as the README says, a rule table of one action of each type built through the dialogs with
// keys and the mouse (Alt with a letter that no widget carries typing nothing), saved; the port's device set to the modem simulator in the settings dialog; a
// desktop service installed and started from the panel; a faked incoming message stored in SQLite,
// filed, mailed, posted and answered on the simulator; a message sent at once; the log viewer
// following the log; Run with unsaved changes, which saves through the link the user put in the
// file's place and makes the service re-read once; help
// from the main window, an action dialog and the settings dialog; the service stopped, started again
// and ended by SIGTERM as at logout, which the panel shows within one poll; the unsaved-changes prompt on the way out; a service password set on its page, and the
// next editor asking for it. Nothing looks into the program's widgets: the user sees window titles,
// the clipboard, files, the database and the simulator. A picture of each step goes to
// build/screenshots/DesktopRun/.

#include "app/tests/desktop_user.h"
#include "gsm/pdu/pdu_decode.h"
#include "odbc/connection.h"
#include "platform/ipc_client.h"
#include "platform/ipc_wire.h"
#include "platform/port_paths.h"
#include "platform/registry.h"
#include "rules/rule_file.h"
#include "runtime/tcl_values.h"
#include "testsupport/missing_tool.h"
#include "testsupport/capture_server.h"
#include "testsupport/free_port.h"
#include "testsupport/modemsim_control.h"
#include "testsupport/odbc_config.h"
#include "testsupport/ordinary_user_home.h"
#include "testsupport/port_device.h"
#include "testsupport/read_only_rule_files.h"
#include "testsupport/scratch_env.h"
#include "testsupport/step_log.h"
#include "testsupport/thread_stacks.h"
#include "testsupport/wait_until.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QProcess>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <filesystem>
#include <optional>
#include <set>

namespace {

namespace desktop_run_e2e_test {

using namespace dovrel;
using test::wait_until;
using test::DesktopUser;
namespace fs = std::filesystem;

constexpr int kPort = 1;
const QString kSender = QStringLiteral("+4712345678");
const QString kEditorTitle = QStringLiteral(" - Dovrel$");
// Service > Settings: its letter is Stop service's too, so the second press reaches it.
const QStringList kSettings{"alt+s", "s", "s", "Return"};
const QString kSettingsTitle = QStringLiteral("^Settings for COM1:$");
const QString kPassword = QStringLiteral("Open sesame 42");

// A plugin that does nothing: each rules load of the service logs "<PLUGINS> Loaded tally", one line
// for each reading of the configuration.
const std::string kRulesLoaded = "<PLUGINS> Loaded tally";

// The pause between two looks at the database or the simulator: a query every few milliseconds would
// hold the database's lock against the service, and take the processor from it.
constexpr int kQueryMs = 100;
// How long a menu entry is given to open its window before the probe looks whether it was disabled.
constexpr int kDisabledEntryMs = 5000;
// The connection prompt, and how long a connection it makes may hold the editor's windows up: the
// login time-out, and as long again for a busy machine.
const QString kDataSourceTitle = QStringLiteral("^Select Data Source$");
constexpr int kConnectingMs = 2 * 15000 + 30000;
// How long a window is given to take a key sequence before it is sent again.
constexpr int kTakesKeysMs = 5000;

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// The process that serves an IPC name: the peer of a connection to its socket; 0 when none answers
// within the time. The connect does not block: a server whose queue of waiting connections is full
// (its event loop held up) would hold a blocking one up for as long as that lasts.
pid_t server_pid(const std::string& name, int ms = 10000) {
    auto dir = platform::ipc_socket_dir();
    auto file = platform::ipc_socket_name(name);
    if (!dir || !file) return 0;
    const std::string path = *dir + "/" + *file;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return 0;
    path.copy(address.sun_path, path.size());
    pid_t pid = 0;
    wait_until(
        [&] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ucred peer{};
            socklen_t size = sizeof peer;
            if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0) {
                pid = peer.pid;
            }
            if (fd >= 0) ::close(fd);
            return pid > 0;
        },
        ms, 50);
    return pid;
}

// A field of each record of the type in a rule file's lines: the record's element at `index`, or
// the value of `key` in it.
std::multiset<std::string> fields_of(const std::vector<std::string>& lines, const std::string& type, std::size_t index,
                                     const std::string& key = {}) {
    std::multiset<std::string> fields;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const auto record = tcl::split_list(lines[i]).value_or({});
        if (record.size() <= index || record[0] != type) continue;
        fields.insert(key.empty() ? record[index] : tcl::dict_get(record[index], key).value_or(""));
    }
    return fields;
}

bool port_answers(int port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    return socket.waitForConnected(200);
}

// The first line of a help topic's file is its title, which its page repeats as a heading.
QString topic_title(const char* topic) {
    QFile file(QString::fromStdString(test::source_dir()) + QStringLiteral("/vfs/dovrel/doc/") + QLatin1String(topic) +
               QStringLiteral(".wtx"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readLine()).trimmed() : QString();
}

// Where the last title of the settings dialog's page list is, in a picture of the dialog: the list
// is the box with a 1 px dark frame at the dialog's left, its titles the bands of dark pixels in it.
// The rectangle its letters cover: a click in its middle meets the title's link.
std::optional<QRect> last_page_title(const QImage& shot) {
    if (shot.isNull()) return std::nullopt;
    auto dark = [&](int x, int y) { return qGray(shot.pixel(x, y)) < 110; };
    // The longest run of dark pixels down a column: [first, last] rows.
    auto dark_run = [&](int x) {
        std::pair<int, int> best{0, -1};
        for (int y = 0, start = -1; y <= shot.height(); ++y) {
            if (y < shot.height() && dark(x, y)) {
                if (start < 0) start = y;
            } else if (start >= 0) {
                if (y - 1 - start > best.second - best.first) best = {start, y - 1};
                start = -1;
            }
        }
        return best;
    };
    int left = -1, right = -1;
    std::pair<int, int> frame;
    for (int x = 0; x < shot.width() / 2 && right < 0; ++x) {
        const auto run = dark_run(x);
        if (run.second - run.first < shot.height() / 3) continue;
        if (left < 0) {
            left = x;
            frame = run;
        } else if (x > left + 20) {
            right = x;
        }
    }
    if (left < 0 || right < 0) return std::nullopt;
    // The last band of rows with dark pixels, and the columns its dark pixels span.
    QRect band, last;
    for (int y = frame.first + 2; y < frame.second - 1; ++y) {
        int first_x = -1, last_x = -1;
        for (int x = left + 3; x < right - 2; ++x) {
            if (!dark(x, y)) continue;
            if (first_x < 0) first_x = x;
            last_x = x;
        }
        if (first_x >= 0) {
            band = band.united(QRect(first_x, y, last_x - first_x + 1, 1));
        } else if (!band.isNull()) {
            last = band;
            band = QRect();
        }
    }
    if (last.isNull()) return std::nullopt;
    return last;
}

// The shown page's title has a white background: white just past the end of its letters (the list
// is as wide as its longest title, which is not the last one).
bool title_shown(const QImage& shot, const QRect& title) {
    for (int y = title.center().y() - 1; y <= title.center().y() + 1; ++y) {
        for (int x = title.right() + 3; x <= title.right() + 5; ++x) {
            if (!shot.valid(x, y) || (shot.pixel(x, y) & 0xffffff) != 0xffffff) return false;
        }
    }
    return true;
}

class DesktopRun : public testing::Test {
protected:
    void SetUp() override {
        if (std::string missing; !test::DesktopUser::available(&missing)) { DOVREL_SKIP_WITHOUT_TOOL(missing); }
        m_step("set-up: the modem simulator, the database, the mail and web servers");
        test::install_odbc_config();
        m_folder = QString::fromStdString(test::make_scratch_subdir("user"));

        // The modem the user plugs in: the simulator on a pseudo-terminal.
        m_control = m_folder + QStringLiteral("/modem.ctl");
        m_modem.setProgram(QString::fromLocal8Bit(qgetenv("MODEMSIM")));
        m_modem.setArguments({"--control", m_control});
        m_modem.start();
        ASSERT_TRUE(m_modem.waitForStarted(10000) && m_modem.waitForReadyRead(10000));
        m_device = QString::fromLocal8Bit(m_modem.readLine()).trimmed();
        ASSERT_TRUE(m_device.startsWith(QStringLiteral("/dev/"))) << m_device.toStdString();

        // The user's database, mail server and web application.
        m_database = m_folder + QStringLiteral("/messages.sqlite");
        auto db = odbc::Connection::connect(odbc::ConnectOptions::from_string(test::sqlite_connection_string(m_database.toStdString())));
        ASSERT_TRUE(db) << db.error();
        m_db = std::move(*db);
        ASSERT_TRUE(m_db->run("CREATE TABLE Messages (peer VARCHAR(40), body VARCHAR(400))"));
        m_smtp_port = test::free_loopback_port();
        m_mail.start(QStringLiteral("/usr/bin/python3"), {"-m", "aiosmtpd", "-n", "-l", QStringLiteral("127.0.0.1:%1").arg(m_smtp_port),
                                                  "-c", "aiosmtpd.handlers.Mailbox", m_folder + QStringLiteral("/mail")});
        ASSERT_TRUE(m_mail.waitForStarted(5000));
        ASSERT_TRUE(wait_until([&] { return port_answers(m_smtp_port); }, 30000, 100)) << "no mail server";
        m_web = std::make_unique<test::CaptureServer>();
        ASSERT_GT(m_web->port(), 0);

        // A plugin the port enables, whose log line counts the service's readings of its rules.
        const QString plugins = QString::fromStdString(platform::plugins_folder(platform::RunAs::desktop));
        ASSERT_TRUE(QDir().mkpath(plugins));
        QFile plugin(plugins + QStringLiteral("/tally.app"));
        ASSERT_TRUE(plugin.open(QIODevice::WriteOnly));
        plugin.write("proc incoming_sms {record} {}\n");
        plugin.close();
        platform::Registry registry;
        ASSERT_TRUE(registry.write(platform::Hive::current_user, platform::port_key(kPort), "Plugin.z0apps", "tally 1").ok());
    }

    void TearDown() override {
        m_step("tear-down");
        if (HasFailure()) {
            // The screen and the editor's threads as the step left them, before anything is stopped.
            std::cerr << "--- the screen ---\n" << m_user.screen_report();
            picture("", "failure-screen");
            if (m_editor.state() == QProcess::Running) {
                std::cerr << "--- the editor's threads ---\n" << test::thread_stacks(m_editor.processId());
            }
        }
        // A service left running by a failed step is asked to end; the X server's end takes the rest.
        if (platform::ipc_server_exists("dovrel.com1")) (void)platform::ipc_post("dovrel.com1", "StopService");
        (void)service_runs(false, 5000);
        for (QProcess* process : {&m_editor, &m_mail, &m_modem}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(3000)) process->kill();
            process->waitForFinished(2000);
        }
        if (HasFailure()) std::cerr << "--- service log ---\n" << log() << "\n";
    }

    // --- what the user does -------------------------------------------------------------------

    // Presses keys in the main window that choose a menu entry, and returns the window the entry opened
    // (title_pattern), or "" when the entry was disabled. A disabled entry opens nothing and leaves its
    // menu open; but no window within a few seconds may also be an entry that is slow on a busy machine,
    // whose window then comes later and takes the keys meant for the main window. So the menu is closed
    // and the About box opened after it: the editor takes keys in order, so once the About box shows,
    // the entry's window would have come first, and it holds the About box's keys when it does.
    std::string window_from_menu(const QStringList& keys, const QString& title_pattern) {
        if (!m_user.activate(m_main)) return {};
        m_user.keys(keys);
        const std::string window = m_user.wait_for_window(title_pattern, kDisabledEntryMs, {m_main});
        if (!window.empty()) {
            m_step("  the entry opened \"" + m_user.title(window).toStdString() + "\"");
            return window;
        }
        m_user.keys({"Escape", "Escape", "alt+h", "a"});  // the menu, the menu bar, then Help > About
        const QString about = QStringLiteral("^About Dovrel$");
        const std::string seen = m_user.wait_for_window(about + u'|' + title_pattern, 60000, {m_main});
        m_step("  nothing opened at once; then came \"" + m_user.title(seen).toStdString() + "\"");
        if (seen.empty() || !QRegularExpression(about).match(m_user.title(seen)).hasMatch()) return seen;
        EXPECT_TRUE(m_user.activate(seen));
        m_user.key(QStringLiteral("Escape"));
        EXPECT_TRUE(m_user.wait_until_gone(about)) << "the About box stayed open";
        EXPECT_TRUE(main_window_active());
        return {};
    }

    // Whether Service > Fake incoming message is enabled: it opens its dialog, or, for a service that
    // is not there, the box that says so; either is closed again at once. The panel enables it only
    // while it shows the desktop service running.
    bool test_action_enabled() {
        const std::string answer = window_from_menu({"alt+s", "f"}, QStringLiteral("^(Fake incoming SMS|.* - Dovrel)$"));
        if (answer.empty()) return false;
        m_user.activate(answer);
        m_user.key(QStringLiteral("Escape"));
        main_window_active();
        return true;
    }

    // Step pictures are numbered in the order they were taken; a scenario other than the new user's run
    // prefixes its own, so that the README's pictures (scripts/screenshots) come from that run alone.
    QString picture_name(int number, const char* name) const {
        return m_picture_prefix + QStringLiteral("%1-%2").arg(number, 2, 10, QLatin1Char('0')).arg(QLatin1String(name));
    }
    void picture(const std::string& window, const char* name) { m_user.picture(window, picture_name(++m_pictures, name)); }

    // The main window in front, ready for keys.
    void to_main_window() { ASSERT_TRUE(m_user.activate(m_main)); }
    // True once the main window has the input focus again (a dialog or a box closed).
    bool main_window_active() {
        return wait_until([&] { return m_user.active_window() == m_main; }, 20000, DesktopUser::kLookMs);
    }

    // Opens a window through keys typed in the main window and waits for its title.
    std::string open_from_main(const QStringList& keys, const QString& title) {
        to_main_window();
        m_user.keys(keys);
        const std::string window = m_user.wait_for_window(title);
        EXPECT_FALSE(window.empty()) << "no window " << title.toStdString() << " after " << keys.join(' ').toStdString();
        if (!window.empty()) {
            EXPECT_TRUE(m_user.activate(window));
        }
        return window;
    }

    // Edit > New action > the entry at `index` of the type list; the dialog that opens.
    std::string new_action(int index, const QString& title) {
        m_step("new action: " + title.toStdString());
        QStringList keys{"alt+e", "n"};
        for (int i = 0; i < index; ++i) keys << "Down";
        keys << "Return";
        return open_from_main(keys, QStringLiteral("^%1$").arg(QRegularExpression::escape(title)));
    }

    // Types into the field that Alt with the letter moves to, replacing what it held.
    void fill(const char* alt_key, const QString& text) {
        m_user.key(QStringLiteral("alt+") + QLatin1String(alt_key));
        m_user.key(QStringLiteral("ctrl+a"));
        m_user.type(text);
    }

    // OK by Return in a one-line field: the dialog closes and the main window is in front again.
    void accept_dialog(const std::string& dialog, const char* picture_name) {
        picture(dialog, picture_name);
        m_user.key(QStringLiteral("Return"));
        EXPECT_TRUE(main_window_active()) << picture_name << " did not close";
    }

    // Copies the help viewer's page (select all, copy) until the clipboard holds the text. The picture
    // is taken before each copy, so the one kept shows the page without the selection.
    bool help_shows(const QString& text, const char* picture_name = nullptr) {
        const std::string viewer = m_user.wait_for_window(QStringLiteral("^Dovrel: Help$"));
        if (viewer.empty() || !m_user.activate(viewer)) return false;
        const int number = ++m_pictures;
        return wait_until(
            [&] {
                if (picture_name) {
                    m_user.picture(viewer, this->picture_name(number, picture_name));
                }
                m_user.keys({"ctrl+slash", "ctrl+c"});
                return m_user.clipboard().contains(text);
            },
            30000, 250);
    }

    // The editor, started with the README's command from the user's folder.
    void start_editor() {
        m_step("the editor starts");
        m_editor.setWorkingDirectory(m_folder);
        m_editor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_editor.start(QString::fromStdString(test::dovrel_executable()), {});
        ASSERT_TRUE(m_editor.waitForStarted(5000));
        m_main = m_user.wait_for_window(kEditorTitle);
        ASSERT_FALSE(m_main.empty()) << "the editor's window did not appear";
        to_main_window();
    }

    // File > Save As under the path; the main window's title then names the file.
    void save_rules_as(const QString& path) {
        m_step("File > Save As");
        const std::string dialog = open_from_main({"alt+f", "a"}, QStringLiteral("^Save As$"));
        ASSERT_FALSE(dialog.empty()) << "no file dialog";
        m_user.type(path);
        picture(dialog, "save-as");
        m_user.key(QStringLiteral("Return"));
        const QString title = QStringLiteral("^%1  - Dovrel$").arg(QRegularExpression::escape(QFileInfo(path).fileName()));
        ASSERT_FALSE(m_user.wait_for_window(title).empty()) << m_user.title(m_main).toStdString();
    }

    // The port's device: the simulator's pseudo-terminal, set in the settings dialog.
    void set_modem_device() {
        m_step("the settings dialog: the port's device");
        const std::string dialog = open_from_main(kSettings, kSettingsTitle);
        ASSERT_FALSE(dialog.empty());
        fill("e", m_device);
        picture(dialog, "settings");
        m_user.key(QStringLiteral("Return"));
        ASSERT_TRUE(m_user.wait_until_gone(kSettingsTitle));
        platform::Registry registry;
        EXPECT_EQ(registry.read(platform::Hive::current_user, platform::port_key(kPort), "Device").value_or(""), m_device.toStdString());
    }

    // A desktop service installed with the editor's rules and started (Run service, F9).
    void start_service() {
        m_step("Run service (F9)");
        // Started with no device of its own, the port would open the machine's /dev/ttyS0.
        ASSERT_TRUE(test::has_own_device(platform::Registry{}, platform::RunAs::desktop, kPort));
        to_main_window();
        m_user.key(QStringLiteral("F9"));
        ASSERT_TRUE(service_runs(true, 20000)) << "the desktop service did not start within 20 s of F9\n" << log();
        ASSERT_TRUE(log_has("ModemSim (SIM-1) on " + m_device.toStdString())) << log();
    }

    // Service > Fake incoming SMS from kSender with the text.
    // The menu item is enabled once the editor has seen the service run: until then the keys only
    // open the menu, which is closed for another try.
    void fake_incoming(const QString& text) {
        m_step("Service > Fake incoming SMS: " + text.toStdString());
        const QString title = QStringLiteral("^Fake incoming SMS$");
        std::string dialog;
        for (int attempt = 0; attempt < 4 && dialog.empty(); ++attempt) dialog = window_from_menu({"alt+s", "f"}, title);
        ASSERT_FALSE(dialog.empty()) << "no window " << title.toStdString();
        ASSERT_TRUE(m_user.activate(dialog));
        m_user.type(kSender);
        m_user.key(QStringLiteral("Tab"));
        m_user.type(text);
        picture(dialog, "fake-incoming");
        m_user.key(QStringLiteral("Return"));
    }

    // --- what the user sees outside the program ------------------------------------------------

    // Waits until the desktop service's name is served (running) or not. Each look is a connection
    // the service must take, and it takes only so many a second: looks every few milliseconds would
    // fill its queue and crowd out the editor's own requests, Stop service among them.
    bool service_runs(bool running, int ms) const {
        return wait_until([&] { return platform::ipc_server_exists("dovrel.com1") == running; }, ms, kQueryMs);
    }

    std::string log() const { return test::read_text_file(platform::port_paths(platform::RunAs::desktop, kPort).log_file); }
    bool log_has(const std::string& text, int ms = 20000) const {
        return wait_until([&] { return log().find(text) != std::string::npos; }, ms);
    }

    std::vector<std::string> stored() {
        std::vector<std::string> rows;
        auto result = m_db->run("SELECT peer, body FROM Messages");
        if (!result) return rows;  // the service may hold the file's lock for a moment
        for (const auto& row : result->rows) rows.push_back(row.at(0).text() + "|" + row.at(1).text());
        return rows;
    }

    // (recipient, text) of every message the modem was given to send.
    std::set<std::pair<std::string, std::string>> sent() const {
        std::set<std::pair<std::string, std::string>> out;
        for (const auto& line : test::modemsim_control(m_control.toStdString(), "sent")) {
            if (auto record = gsm::pdu::parse(line.substr(line.rfind(' ') + 1))) out.emplace(record->peer, record->text);
        }
        return out;
    }

    int mails() const { return static_cast<int>(QDir(m_folder + QStringLiteral("/mail/new")).entryList(QDir::Files).size()); }

    test::DesktopUser m_user;
    QString m_folder, m_control, m_device, m_database;
    QProcess m_modem, m_mail, m_editor;
    std::unique_ptr<odbc::Connection> m_db;
    std::unique_ptr<test::CaptureServer> m_web;
    int m_smtp_port = 0;
    std::string m_main;
    int m_pictures = 0;
    QString m_picture_prefix;
    test::StepLog m_step;
};

TEST_F(DesktopRun, NewUserFromEditorToServiceAndBack) {
    const QString rules = m_folder + QStringLiteral("/orders.dvr");
    const QString inbox = m_folder + QStringLiteral("/inbox.txt");
    const QString flag = m_folder + QStringLiteral("/ran.flag");

    // --- the editor, started with the README's command from the user's folder --------------------
    m_step("the editor, started with the README's command from the user's folder");
    start_editor();
    if (HasFatalFailure()) return;
    picture(m_main, "editor");

    // --- a rule table with one action of each type ---------------------------------------------
    m_step("a rule table with one action of each type");
    // The first through the mouse: the table's own menu (right button), New action, Store message.
    {
        const QRect window = m_user.geometry(m_main);
        m_user.click(window.topLeft() + QPoint(window.width() / 2, window.height() / 3), 3);
        m_user.keys({"n", "Return"});
        const std::string dialog = m_user.wait_for_window(QStringLiteral("^Store message$"));
        ASSERT_FALSE(dialog.empty()) << "the table's menu did not open the Store message dialog";
        ASSERT_TRUE(m_user.activate(dialog));
        fill("d", QStringLiteral("Keep a copy"));
        m_user.key(QStringLiteral("alt+q"));  // a letter no widget of the dialog carries: nothing typed
        fill("f", inbox);
        fill("l", QStringLiteral("[%Sender%]: [%Message%]"));
        accept_dialog(dialog, "action-store");
    }
    {
        const std::string dialog = new_action(1, QStringLiteral("Send message"));
        ASSERT_FALSE(dialog.empty());
        fill("d", QStringLiteral("Answer the sender"));
        fill("m", QStringLiteral("Thanks, we got: [%Message%]"));
        fill("s", QStringLiteral("[%Sender%]"));
        accept_dialog(dialog, "action-rcpt");
    }
    {
        const std::string dialog = new_action(2, QStringLiteral("Execute SQL query"));
        ASSERT_FALSE(dialog.empty());
        fill("d", QStringLiteral("Store it"));
        // The query field has no letter: from the result format list back to it, then to the connection.
        m_user.keys({"alt+e", "shift+Tab"});
        m_user.type(QStringLiteral("INSERT INTO Messages (peer, body) VALUES ([%Sender%], [%Message%])"));
        m_user.keys({"shift+Tab", "ctrl+a"});
        m_user.type(QStringLiteral("file:messages.sqlite"));
        accept_dialog(dialog, "action-sql");
    }
    {
        const std::string dialog = new_action(3, QStringLiteral("Run program"));
        ASSERT_FALSE(dialog.empty());
        fill("d", QStringLiteral("Leave a mark on the disk"));
        fill("c", QStringLiteral("/usr/bin/touch ") + flag);
        accept_dialog(dialog, "action-exec");
    }
    {
        const std::string dialog = new_action(4, QStringLiteral("Send mail (SMTP)"));
        ASSERT_FALSE(dialog.empty());
        fill("d", QStringLiteral("Mail the office"));
        fill("s", QStringLiteral("127.0.0.1"));
        fill("p", QString::number(m_smtp_port));
        fill("m", QStringLiteral("[%Sender%] wrote: [%Message%]"));
        fill("o", QStringLiteral("office@example.org"));
        fill("f", QStringLiteral("dovrel@example.org"));
        m_user.key(QStringLiteral("Tab"));  // From, then Subject
        m_user.type(QStringLiteral("SMS from [%Sender%]"));
        accept_dialog(dialog, "action-sendmail");
    }
    {
        const std::string dialog = new_action(5, QStringLiteral("HTTP query"));
        ASSERT_FALSE(dialog.empty());
        fill("d", QStringLiteral("Tell the web shop"));
        m_user.keys({"alt+m", "Down", "Down"});  // GET, then POST
        fill("u", m_web->address("ok"));
        m_user.key(QStringLiteral("Tab"));
        m_user.type(QStringLiteral("from"));
        m_user.key(QStringLiteral("Tab"));
        m_user.type(QStringLiteral("[%Sender%]"));
        fill("s", QStringLiteral("shop_reply"));
        accept_dialog(dialog, "action-http");
    }
    {
        const std::string dialog = new_action(6, QStringLiteral("Tweak variable"));
        ASSERT_FALSE(dialog.empty());
        m_user.keys({"alt+w", "Down", "Down", "Down", "Down", "Down", "shift+Tab"});  // Downcase, then the variable
        m_user.type(QStringLiteral("word#1"));
        fill("d", QStringLiteral("The first word in lower case"));
        accept_dialog(dialog, "action-sop");
    }
    {
        const std::string dialog = new_action(7, QStringLiteral("Sleep (Delay)"));
        ASSERT_FALSE(dialog.empty());
        fill("s", QStringLiteral("1"));
        accept_dialog(dialog, "action-delay");
    }
    {
        const std::string dialog = new_action(8, QStringLiteral("Mark (for GoTo)"));
        ASSERT_FALSE(dialog.empty());
        fill("m", QStringLiteral("Done"));
        accept_dialog(dialog, "action-mark");
    }
    {
        // Go To only for messages that contain "skip", which ours do not.
        const std::string dialog = new_action(9, QStringLiteral("Go To Mark"));
        ASSERT_FALSE(dialog.empty());
        fill("g", QStringLiteral("Done"));
        fill("v", QStringLiteral("Message"));
        m_user.keys({"Tab", "Down", "Down", "Down", "Down", "Tab"});  // "contains", below the empty choice
        m_user.type(QStringLiteral("skip"));
        fill("d", QStringLiteral("Skip the rest"));
        accept_dialog(dialog, "action-goto");
    }
    {
        const std::string dialog = new_action(10, QStringLiteral("Assign (Expr to Var)"));
        ASSERT_FALSE(dialog.empty());
        fill("s", QStringLiteral("count"));
        m_user.key(QStringLiteral("Tab"));
        m_user.type(QStringLiteral("1 + 1"));
        fill("d", QStringLiteral("Count"));
        accept_dialog(dialog, "action-expr");
    }
    picture(m_main, "rule-table");

    // --- saved under a name of the user's choice ----------------------------------------------
    m_step("saved under a name of the user's choice");
    {
        save_rules_as(rules);
        if (HasFatalFailure()) return;
        auto lines = rules::fio_read(rules.toStdString());
        ASSERT_TRUE(lines) << lines.error();
        std::multiset<std::string> types;
        for (std::size_t i = 2; i < lines->size(); ++i) types.insert(tcl::split_list((*lines)[i]).value_or({""}).at(0));
        EXPECT_EQ(types, (std::multiset<std::string>{"store", "rcpt", "sql", "exec", "sendmail", "http", "sop", "delay",
                                                     "mark", "goto", "expr"}));
        EXPECT_EQ(lines->at(1), "file:messages.sqlite");
        EXPECT_EQ(fields_of(*lines, "store", 1), std::multiset<std::string>{"Keep a copy"});
    }

    // --- the port's device: the simulator's pseudo-terminal ------------------------------------
    m_step("the port's device: the simulator's pseudo-terminal");
    set_modem_device();
    if (HasFatalFailure()) return;

    // --- a desktop service installed with these rules and started (Run service, F9) ------------
    m_step("a desktop service installed with these rules and started (Run service, F9)");
    start_service();
    if (HasFatalFailure()) return;
    EXPECT_EQ(test::read_text_file(platform::port_paths(platform::RunAs::desktop, kPort).rule_file),
              test::read_text_file(rules.toStdString()));
    picture(m_main, "service-running");

    // --- a faked incoming message runs through every action -----------------------------------
    m_step("a faked incoming message runs through every action");
    fake_incoming(QStringLiteral("Order 42"));
    m_step("Order 42: stored, answered, filed, marked, mailed and posted");
    EXPECT_TRUE(wait_until([&] { return stored() == std::vector<std::string>{"+4712345678|Order 42"}; }, 30000, kQueryMs))
        << "stored: " << stored().size() << " rows";
    EXPECT_TRUE(wait_until([&] { return sent().count({"+4712345678", "Thanks, we got: Order 42"}) == 1; }, 30000, kQueryMs));
    EXPECT_TRUE(wait_until([&] { return test::read_text_file(inbox.toStdString()).find("Order 42") != std::string::npos; }));
    EXPECT_TRUE(wait_until([&] { return QFile::exists(flag); }));
    EXPECT_TRUE(wait_until([&] { return mails() == 1; }));
    ASSERT_TRUE(m_web->wait_for_requests(1));
    EXPECT_EQ(test::CaptureServer::fields(m_web->requests().at(0)), (test::FormFields{{"from", "+4712345678"}}));

    // --- a message sent at once -------------------------------------------------------------
    m_step("a message sent at once");
    {
        const std::string dialog = open_from_main({"alt+s", "e"}, QStringLiteral("^Send message now$"));
        ASSERT_FALSE(dialog.empty());
        m_user.type(QStringLiteral("+4798765432"));
        m_user.key(QStringLiteral("Tab"));
        m_user.type(QStringLiteral("Sent from the editor"));
        picture(dialog, "send-now");
        m_user.key(QStringLiteral("Return"));
    }
    EXPECT_TRUE(wait_until([&] { return sent().count({"+4798765432", "Sent from the editor"}) == 1; }, 30000, kQueryMs));

    // --- the log viewer, and a line arriving while it is open -----------------------------------
    m_step("the log viewer, and a line arriving while it is open");
    {
        const std::string viewer = open_from_main({"alt+s", "v"}, QStringLiteral("^Session Log: COM1, Desktop$"));
        ASSERT_FALSE(viewer.empty());
        m_user.key(QStringLiteral("alt+c"));  // Copy all
        EXPECT_TRUE(wait_until([&] { return m_user.clipboard().contains(QStringLiteral("Order 42")); })) << m_user.clipboard().toStdString();
        m_user.key(QStringLiteral("alt+a"));  // Autoscroll: the lines of the next message come into view
        const std::string dialog = open_from_main({"alt+s", "f"}, QStringLiteral("^Fake incoming SMS$"));
        ASSERT_FALSE(dialog.empty());
        m_user.keys({"Tab", "ctrl+a"});
        m_user.type(QStringLiteral("Order 43"));
        m_user.key(QStringLiteral("Return"));
        ASSERT_TRUE(wait_until([&] { return stored().size() == 2; }, 30000, kQueryMs));
        ASSERT_TRUE(m_user.activate(viewer));
        EXPECT_TRUE(wait_until(
            [&] {
                m_user.key(QStringLiteral("alt+c"));
                return m_user.clipboard().contains(QStringLiteral("Order 43"));
            },
            30000, 250))
            << "the log viewer did not show the new lines";
        picture(viewer, "log-viewer");
        m_user.key(QStringLiteral("alt+l"));  // Close
        ASSERT_TRUE(m_user.wait_until_gone(QStringLiteral("^Session Log: COM1, Desktop$")));
    }

    // --- the user keeps the rules elsewhere and links them in: saves go through the link ---------
    m_step("the user keeps the rules elsewhere and links them in: saves go through the link");
    const QString linked = m_folder + QStringLiteral("/kept/orders.dvr");
    ASSERT_TRUE(QDir().mkpath(m_folder + QStringLiteral("/kept")));
    ASSERT_TRUE(QFile::rename(rules, linked));
    ASSERT_TRUE(QFile::link(QStringLiteral("kept/orders.dvr"), rules));

    // --- Run with unsaved changes: saved, installed, and read again by the service once ----------
    m_step("Run with unsaved changes: saved, installed, and read again by the service once");
    {
        const std::size_t loads_before = count_of(log(), kRulesLoaded);
        EXPECT_GE(loads_before, 1u) << "the plugin did not load at the start";
        const std::string dialog = new_action(8, QStringLiteral("Mark (for GoTo)"));
        ASSERT_FALSE(dialog.empty());
        fill("m", QStringLiteral("Again"));
        m_user.keys({"alt+v", "alt+q", "alt+a"});  // letters no widget of the dialog carries: nothing typed
        accept_dialog(dialog, "action-mark-again");
        ASSERT_FALSE(m_user.wait_for_window(QStringLiteral("^orders.dvr \\* - Dovrel$")).empty()) << m_user.title(m_main).toStdString();
        to_main_window();
        m_user.key(QStringLiteral("F9"));
        ASSERT_FALSE(m_user.wait_for_window(QStringLiteral("^orders.dvr  - Dovrel$")).empty()) << "F9 did not save";
        EXPECT_TRUE(wait_until([&] { return count_of(log(), kRulesLoaded) == loads_before + 1; }, 20000)) << log();
        EXPECT_EQ(test::read_text_file(platform::port_paths(platform::RunAs::desktop, kPort).rule_file),
                  test::read_text_file(linked.toStdString()));
        EXPECT_TRUE(QFileInfo(rules).isSymLink()) << "the save replaced the link";
        auto saved = rules::fio_read(linked.toStdString());
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(fields_of(*saved, "mark", 3, "edit:mark"), (std::multiset<std::string>{"Done", "Again"}));
        // The second reading came about a second after the first (a reading waits for the one in
        // progress); no other reading is asked for meanwhile.
        EXPECT_FALSE(wait_until([&] { return count_of(log(), kRulesLoaded) > loads_before + 1; }, 4000))
            << "one F9 made the service read its rules more than once";
    }

    // --- a service password, set on its page, reached by a click on its title -------------------
    m_step("a service password, set on its page, reached by a click on its title");
    {
        const std::string dialog = open_from_main(kSettings, kSettingsTitle);
        ASSERT_FALSE(dialog.empty());
        std::optional<QRect> title;
        ASSERT_TRUE(wait_until([&] { return (title = last_page_title(m_user.shot(dialog))).has_value(); }, 20000, DesktopUser::kLookMs))
            << "the settings dialog shows no page list";
        ASSERT_FALSE(title_shown(m_user.shot(dialog), *title)) << "the dialog opened at the password page";
        m_user.click(m_user.geometry(dialog).topLeft() + title->center());
        ASSERT_TRUE(wait_until([&] { return title_shown(m_user.shot(dialog), *title); }, 20000, DesktopUser::kLookMs))
            << "the click on the last page title did not show its page";
        m_user.key(QStringLiteral("alt+s"));  // Set new password
        fill("p", kPassword);
        fill("r", kPassword);
        picture(dialog, "settings-password");
        m_user.key(QStringLiteral("Return"));
        ASSERT_TRUE(m_user.wait_until_gone(kSettingsTitle));
        platform::Registry registry;
        const std::string record = registry.read(platform::Hive::current_user, platform::port_key(kPort), "Plugin.z1locking").value_or("");
        EXPECT_NE(tcl::dict_get(record, "salt").value_or(""), "") << "no password set: " << record;
    }

    // --- help: the main window, an action dialog, the settings dialog -------------------------
    m_step("help: the main window, an action dialog, the settings dialog");
    {
        to_main_window();
        m_user.key(QStringLiteral("F1"));
        EXPECT_TRUE(help_shows(QStringLiteral("What is Dovrel"), "help-contents")) << m_user.clipboard().toStdString();

        m_step("help from an action dialog");
        const std::string dialog = new_action(2, QStringLiteral("Execute SQL query"));
        ASSERT_FALSE(dialog.empty());
        m_user.key(QStringLiteral("F1"));
        EXPECT_TRUE(help_shows(topic_title("actionsql"), "help-action")) << m_user.clipboard().toStdString();
        ASSERT_TRUE(m_user.activate(dialog));
        m_user.key(QStringLiteral("Escape"));  // Cancel: nothing is added
        ASSERT_TRUE(main_window_active());

        m_step("help from the settings dialog");
        const std::string settings = open_from_main(kSettings, kSettingsTitle);
        ASSERT_FALSE(settings.empty());
        // Help on the topic of the page (the overview for Line Parameters): the contents again,
        // after another topic was shown.
        m_user.key(QStringLiteral("F1"));
        EXPECT_TRUE(help_shows(QStringLiteral("Change log (version history)"))) << m_user.clipboard().toStdString();
        ASSERT_TRUE(m_user.activate(settings));
        m_user.key(QStringLiteral("Escape"));
        ASSERT_TRUE(m_user.wait_until_gone(kSettingsTitle));
        const std::string viewer = m_user.wait_for_window(QStringLiteral("^Dovrel: Help$"));
        ASSERT_TRUE(m_user.activate(viewer));
        m_user.key(QStringLiteral("Escape"));  // the viewer ends
        ASSERT_TRUE(m_user.wait_until_gone(QStringLiteral("^Dovrel: Help$")));
    }
    EXPECT_EQ(m_user.title(m_main), QStringLiteral("orders.dvr  - Dovrel"));

    // --- the service stopped (Stop service, F8) ------------------------------------------------
    m_step("the service stopped (Stop service, F8)");
    to_main_window();
    m_user.key(QStringLiteral("F8"));
    ASSERT_TRUE(service_runs(false, 20000)) << "the service (pid " << server_pid("dovrel.com1", 0)
                                             << ") still served its name 20 s after F8\n" << log();
    picture(m_main, "service-stopped");

    // --- started again, then ended by SIGTERM as at logout: the panel shows it stopped ----------
    m_step("started again, then ended by SIGTERM as at logout: the panel shows it stopped");
    to_main_window();
    m_user.key(QStringLiteral("F9"));
    ASSERT_TRUE(service_runs(true, 20000)) << "the service did not serve its name again within 20 s of F9\n" << log();
    m_step("the panel shows the service running again");
    ASSERT_TRUE(wait_until([&] { return test_action_enabled(); }, 30000)) << "the panel did not show the service running";
    const pid_t service = server_pid("dovrel.com1");
    ASSERT_GT(service, 0) << "no process answered on the service's name within 10 s";
    m_step("SIGTERM to the service");
    ASSERT_EQ(::kill(service, SIGTERM), 0);
    EXPECT_TRUE(log_has("<STATUS> Shut down at ", 10000)) << log();
    ASSERT_TRUE(service_runs(false, 10000)) << "the service (pid " << service << ") still served its name 10 s after SIGTERM";
    m_step("the panel shows the service stopped");
    // Within one poll of the panel, with room for the probes' own time.
    EXPECT_TRUE(wait_until([&] { return !test_action_enabled(); }, 5000 + 4000))
        << "the panel still shows the killed service running";
    picture(m_main, "service-killed");

    // --- leaving with unsaved changes: the prompt, Cancel keeps the editor, No leaves -----------
    m_step("leaving with unsaved changes: the prompt, Cancel keeps the editor, No leaves");
    // Select All is seen taking effect (a copy holds every row) before Delete, so that a failure
    // tells which of the two keys was not taken.
    const auto every_row = [](const QString& copied) { return copied.count(QStringLiteral("edit:matchval ")) == 12; };
    if (!m_user.copies(m_main, {"ctrl+a", "ctrl+c"}, every_row, 30000)) {
        // Ctrl+C is the table's own key: tell a table without the keyboard focus from an editor that
        // takes no keys at all by a click on the table's empty part (below its rows) and a second try.
        const std::string copied = m_user.clipboard().toStdString();
        const std::string screen = m_user.screen_report();
        picture(m_main, "copy-not-taken");  // a menu title still lit would show a menu bar holding the keys
        const QRect window = m_user.geometry(m_main);
        m_user.click(window.topLeft() + QPoint(window.width() / 2, window.height() * 2 / 3));
        const bool after_click = m_user.copies(m_main, {"ctrl+a", "ctrl+c"}, every_row, 10000);
        FAIL() << "Select All and Copy gave: " << copied << "\nthe screen then:\n" << screen << "after a click in the table they "
               << (after_click ? "copied every row: the keys had not reached the table" : "still copied nothing");
    }
    m_user.key(QStringLiteral("Delete"));
    if (m_user.wait_for_window(QStringLiteral("^orders.dvr \\* - Dovrel$")).empty()) {
        picture(m_main, "delete-not-taken");
        FAIL() << "Delete on all rows left the title " << m_user.title(m_main).toStdString();
    }
    m_user.key(QStringLiteral("alt+F4"));
    std::string prompt = m_user.wait_for_window(QStringLiteral("^orders.dvr \\* - Dovrel$"), 10000, {m_main});
    ASSERT_FALSE(prompt.empty()) << "no unsaved-changes prompt";
    ASSERT_TRUE(m_user.activate(prompt));
    picture(prompt, "unsaved-changes");
    m_user.key(QStringLiteral("Escape"));
    ASSERT_TRUE(main_window_active());
    EXPECT_EQ(m_editor.state(), QProcess::Running) << "Cancel ended the editor";
    m_user.key(QStringLiteral("alt+F4"));
    prompt = m_user.wait_for_window(QStringLiteral("^orders.dvr \\* - Dovrel$"), 10000, {m_main});
    ASSERT_FALSE(prompt.empty()) << "no prompt the second time";
    ASSERT_TRUE(m_user.activate(prompt));
    m_user.key(QStringLiteral("alt+n"));
    ASSERT_TRUE(m_editor.waitForFinished(10000)) << "No did not end the editor";
    EXPECT_EQ(m_editor.exitCode(), 0);
    auto kept = rules::fio_read(rules.toStdString());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size(), 2u + 12u) << "the rules on disk lost their rows";

    // --- the next editor asks for the password: a wrong one is refused, the right one lets a change through
    m_step("the next editor asks for the password: a wrong one is refused, the right one lets a change through");
    platform::Registry registry;
    auto port_settings = [&] { return registry.read(platform::Hive::current_user, platform::port_key(kPort), "PortSettings").value_or(""); };
    ASSERT_EQ(port_settings(), "9600,n,8,1,none");
    m_editor.start(QString::fromStdString(test::dovrel_executable()), {});
    ASSERT_TRUE(m_editor.waitForStarted(5000));
    m_main = m_user.wait_for_window(kEditorTitle);
    ASSERT_FALSE(m_main.empty()) << "the editor's window did not appear again";
    // The prompt and the box carry the main window's title.
    auto password_prompt = [&] {
        to_main_window();
        m_user.keys(kSettings);
        const std::string prompt = m_user.wait_for_window(kEditorTitle, 10000, {m_main});
        EXPECT_FALSE(prompt.empty()) << "no password prompt before the settings";
        if (!prompt.empty()) {
            EXPECT_TRUE(m_user.activate(prompt));
        }
        return prompt;
    };
    {
        m_step("a wrong password");
        const std::string prompt = password_prompt();
        ASSERT_FALSE(prompt.empty());
        picture(prompt, "password-prompt");
        m_user.type(QStringLiteral("Open sesame 41"));
        m_user.key(QStringLiteral("Return"));
        // The refusal: a box, "Authorization failed" in its picture (its text cannot be copied on X11).
        const std::string refusal = m_user.wait_for_window(kEditorTitle, 10000, {m_main, prompt});
        ASSERT_FALSE(refusal.empty()) << "a wrong password was not refused";
        ASSERT_TRUE(m_user.activate(refusal));
        picture(refusal, "password-refused");
        m_user.key(QStringLiteral("Return"));
        ASSERT_TRUE(main_window_active());
        EXPECT_TRUE(m_user.wait_for_window(kSettingsTitle, 0).empty()) << "the settings opened after a wrong password";
    }
    {
        m_step("the right password");
        const std::string prompt = password_prompt();
        ASSERT_FALSE(prompt.empty());
        m_user.type(kPassword);
        m_user.key(QStringLiteral("Return"));
        const std::string dialog = m_user.wait_for_window(kSettingsTitle);
        ASSERT_FALSE(dialog.empty()) << "the right password did not open the settings";
        ASSERT_TRUE(m_user.activate(dialog));
        m_user.keys({"alt+b", "Down"});  // the next baud rate
        m_user.key(QStringLiteral("Return"));
        ASSERT_TRUE(m_user.wait_until_gone(kSettingsTitle));
        EXPECT_EQ(port_settings(), "19200,n,8,1,none");
    }
    to_main_window();
    m_user.key(QStringLiteral("alt+F4"));
    ASSERT_TRUE(m_editor.waitForFinished(10000)) << "the editor did not end";
}

// A user who does not know ODBC connection strings: the SQL action's connection chosen through
// "Connect DB..." with the SQLite3 driver and a database file, tried with "Test connection", then a
// faked message stored through it. Guards against the prompt keeping a completed string that the
// service cannot connect with.
TEST_F(DesktopRun, SqlActionConnectedThroughConnectDb) {
    m_picture_prefix = QStringLiteral("connect-db-");
    // A new user: no service password left by an earlier run.
    (void)platform::Registry{}.delete_value(platform::Hive::current_user, platform::port_key(kPort), "Plugin.z1locking");
    start_editor();
    if (HasFatalFailure()) return;
    {
        const std::string dialog = new_action(2, QStringLiteral("Execute SQL query"));
        ASSERT_FALSE(dialog.empty());
        fill("d", QStringLiteral("Store it"));
        m_user.keys({"alt+e", "shift+Tab"});
        m_user.type(QStringLiteral("INSERT INTO Messages (peer, body) VALUES ([%Sender%], [%Message%])"));
        m_step("Connect DB...");
        m_user.key(QStringLiteral("alt+c"));  // Connect DB...
        const std::string prompt = m_user.wait_for_window(kDataSourceTitle, 15000, {dialog});
        ASSERT_FALSE(prompt.empty()) << "Connect DB... opened no prompt";
        ASSERT_TRUE(m_user.activate(prompt));
        m_user.keys({"alt+r", "Tab"});  // Driver, then its list
        m_user.type(QStringLiteral("SQLite3"));
        fill("b", m_database);
        m_user.key(QStringLiteral("alt+t"));  // Test connection
        picture(prompt, "connect-db");
        // OK (Return in the Database field) once the prompt takes keys again. While a connection is
        // being made the editor takes no keys, and once it takes a moment a wait window covers the
        // prompt: a key then is lost, or presses the wait window's Cancel. The button's press
        // itself comes a moment after its letter, so a Return may still be lost after one the
        // prompt took; it is pressed again only once the prompt is seen taking keys.
        m_step("OK in the prompt once Test connection is through");
        const auto prompt_shown = [&] { return !m_user.wait_for_window(kDataSourceTitle, 0).empty(); };
        ASSERT_TRUE(wait_until(
            [&] {
                if (!prompt_shown()) return true;
                if (!m_user.copies(prompt, {"alt+b", "ctrl+a", "ctrl+c"}, [&](const QString& copied) { return copied == m_database; },
                                   kTakesKeysMs)) {
                    return false;
                }
                m_user.key(QStringLiteral("Return"));
                return m_user.wait_until_gone(kDataSourceTitle);
            },
            kConnectingMs, 0))
            << "the prompt took no Return within " << kConnectingMs / 1000 << " s";
        // The connection is completed once more after OK, the action dialog held up as the prompt was.
        m_step("the completed connection string in the action dialog");
        ASSERT_TRUE(wait_until(
            [&] {
                return m_user.copies(dialog, {"alt+e", "shift+Tab", "shift+Tab", "ctrl+a", "ctrl+c"},  // the connection field
                                     [&](const QString& copied) { return copied.contains(m_database); }, kTakesKeysMs);
            },
            kConnectingMs, 0))
            << "no connection string with the database in the action dialog; the clipboard: "
            << m_user.clipboard().toStdString();
        m_user.key(QStringLiteral("alt+d"));  // back in a one-line field, where Return is OK
        accept_dialog(dialog, "action-sql-connect-db");
    }
    const QString rules = m_folder + QStringLiteral("/chosen.dvr");
    save_rules_as(rules);
    if (HasFatalFailure()) return;
    auto lines = rules::fio_read(rules.toStdString());
    ASSERT_TRUE(lines) << lines.error();
    EXPECT_NE(lines->at(1).find(m_database.toStdString()), std::string::npos) << lines->at(1);

    set_modem_device();
    start_service();
    if (HasFatalFailure()) return;
    fake_incoming(QStringLiteral("Order 44"));
    m_step("Order 44 stored through the chosen connection");
    EXPECT_TRUE(wait_until([&] { return stored() == std::vector<std::string>{"+4712345678|Order 44"}; }, 30000, kQueryMs))
        << "stored: " << stored().size() << " rows\n" << log();
}

// An ordinary user saves rule files as the file system lets them: a read-only rule file is refused with
// the box that says why and stays as it was; a writable file in a folder the user may not write is
// saved in place. (Saves used to replace both files through the folder: the read-only file was taken
// over without a word, the shared folder's file could not be saved at all.)
TEST_F(DesktopRun, SavesFollowTheRightsOnTheFile) {
    m_picture_prefix = QStringLiteral("rights-");
    m_step("an ordinary user's folders, a read-only rule file and a shared read-only folder");
    const test::OrdinaryUserHome user;
    if (!user.why_not().empty()) { DOVREL_SKIP_WITHOUT_TOOL(user.why_not()); }
    const auto row = [](const char* info) { return tcl::merge_list({"store", info, "", "edit:matchval {} edit:filename x.txt"}); };
    const auto files = test::make_read_only_rule_files(user, [&](const std::string& file) {
        return rules::fio_write(file, "", {row("A"), row("B")}).ok();
    });
    ASSERT_FALSE(files.read_only.empty()) << "the user's rule files could not be set up";
    const std::string& read_only = files.read_only;
    const std::string& shared = files.in_read_only;

    // The user opens the file, deletes the first row and saves (Ctrl+S).
    QProcess user_editor;
    user_editor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto edit_and_save = [&](const std::string& file, const QString& name) -> std::string {
        user.start(user_editor, QString::fromStdString(test::dovrel_executable()), {QString::fromStdString(file)},
                   QProcessEnvironment::systemEnvironment());
        EXPECT_TRUE(user_editor.waitForStarted(5000));
        const std::string window = m_user.wait_for_window(QStringLiteral("^%1  - Dovrel$").arg(QRegularExpression::escape(name)));
        if (window.empty() || !m_user.activate(window)) return {};
        m_user.key(QStringLiteral("Delete"));  // the first row is selected after Open
        if (m_user.wait_for_window(QStringLiteral("^%1 \\* - Dovrel$").arg(QRegularExpression::escape(name))).empty()) return {};
        m_user.key(QStringLiteral("ctrl+s"));
        return window;
    };
    const auto end_editor = [&] {
        user_editor.kill();
        user_editor.waitForFinished(5000);
    };

    m_step("Ctrl+S on a read-only rule file");
    std::string window = edit_and_save(read_only, QStringLiteral("ro.dvr"));
    ASSERT_FALSE(window.empty()) << "the editor did not open and change ro.dvr";
    // The box takes the main window's title.
    const std::string box = m_user.wait_for_window(QStringLiteral("^ro\\.dvr \\* - Dovrel$"), 20000, {window});
    EXPECT_FALSE(box.empty()) << "no Cannot write box";
    if (!box.empty()) {
        picture(box, "cannot-write");
        m_user.activate(box);
        m_user.key(QStringLiteral("Return"));
        EXPECT_TRUE(wait_until([&] { return m_user.active_window() == window; }, 20000, DesktopUser::kLookMs));
    }
    EXPECT_EQ(m_user.title(window), QStringLiteral("ro.dvr * - Dovrel")) << "the unsaved mark was lost";
    EXPECT_EQ(rules::fio_read(read_only).value_or({}).size(), 2u + 2u) << "the read-only file was written";
    end_editor();

    m_step("Ctrl+S on a writable rule file in a read-only folder");
    window = edit_and_save(shared, QStringLiteral("w.dvr"));
    ASSERT_FALSE(window.empty()) << "the editor did not open and change w.dvr";
    EXPECT_FALSE(m_user.wait_for_window(QStringLiteral("^w\\.dvr  - Dovrel$")).empty()) << "w.dvr was not saved";
    EXPECT_EQ(rules::fio_read(shared).value_or({}).size(), 2u + 1u);
    end_editor();
}

} // namespace

} // namespace desktop_run_e2e_test
