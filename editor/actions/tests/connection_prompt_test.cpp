// The database connection prompt over the real driver manager: the SQLite driver and a PostgreSQL
// server through psqlodbc.

#include "editor/actions/connection_prompt_dialog.h"
#include "editor/actions/connection_string.h"
#include "editor/actions/desktop_connection_prompt.h"
#include "odbc/connection.h"
#include "odbc/environment.h"
#include "testsupport/desktop/screenshot.h"
#include "testsupport/odbc_config.h"
#include "testsupport/postgres_server.h"
#include "testsupport/scratch_env.h"
#include "testsupport/wait_until.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace dovrel::editor {
namespace {

// Tests the ODBC connection prompt in two layers. The first layer is a set of pure string helpers,
// driven by parameter tables: one builds a connection string from a ConnectionChoice, one masks
// passwords, and one turns a driver's completed string into one that can connect again. The second
// layer is the ConnectionPromptDialog itself, which the fixture builds over a fresh ODBC
// environment and fills through widgets found by object name. Modal flows through
// prompt_connection_string are answered by a zero-delay QTimer that fires inside the dialog's own
// event loop, so each timer must be armed before the blocking call. SilentListener provides a
// loopback port that accepts connections but never answers, so cancelling the wait window and the
// login time-out can be exercised without a hung real host.
struct StringRow {
    const char* name;
    ConnectionChoice choice;
    const char* text;
};

class ConnectionStrings : public testing::TestWithParam<StringRow> {};

// In the "driver" row the false flag gives a braced DRIVER={SQLite3} and the empty UID is left
// out. In "data_source" the true flag gives DSN=Sales and keeps both UID and PWD. In
// "braced_value" the value contains ';' and '}', so it is wrapped in braces with its '}' doubled:
// a;DRIVER=x} becomes {a;DRIVER=x}}}.
INSTANTIATE_TEST_SUITE_P(
    Forms, ConnectionStrings,
    testing::Values(
        StringRow{"driver", {false, "", "SQLite3", {{"DATABASE", "/tmp/a.db"}, {"UID", ""}}}, "DRIVER={SQLite3};DATABASE=/tmp/a.db"},
        StringRow{"data_source", {true, "Sales", "", {{"UID", "u"}, {"PWD", "p"}}}, "DSN=Sales;UID=u;PWD=p"},
        // A value cannot smuggle in keywords of its own.
        StringRow{"braced_value", {false, "", "PostgreSQL Unicode", {{"PWD", "a;DRIVER=x}"}}},
                  "DRIVER={PostgreSQL Unicode};PWD={a;DRIVER=x}}}"}),
    [](const auto& info) { return std::string(info.param.name); });

// The output must match the row's text exactly, including the order of keywords.
TEST_P(ConnectionStrings, AreBuiltFromTheChoice) { EXPECT_EQ(build_connection_string(GetParam().choice), GetParam().text); }

TEST(ConnectionStrings, ShownWithPasswordsMasked) {
    // The password is replaced by five stars whatever its length, so the mask does not reveal how
    // long the password is.
    EXPECT_EQ(masked_connection_string("DSN=x;UID=u;PWD=secret"), "DSN=x;UID=u;PWD=*****");
    // The keyword "password" is masked as well as "PWD". The braced value {x;}} y} is consumed
    // whole, its doubled brace included, up to its unpaired closing brace, so ";Port=5" after it
    // survives untouched.
    EXPECT_EQ(masked_connection_string("DRIVER={A;B};password={x;}}y};Port=5"), "DRIVER={A;B};password=*****;Port=5");
}

struct CompletionRow {
    const char* name;
    const char* sent;
    const char* completed;
    const char* kept;
};

class Completions : public testing::TestWithParam<CompletionRow> {};

// A completion that names no driver gets the sent one back in place of its empty DSN; one that does
// is kept as the driver gave it.
INSTANTIATE_TEST_SUITE_P(
    Drivers, Completions,
    testing::Values(
        CompletionRow{"sqlite_without_driver", "DRIVER={SQLite3};DATABASE=/tmp/a.db",
                      "DSN=;Database=/tmp/a.db;StepAPI=;PWD=", "DRIVER={SQLite3};Database=/tmp/a.db;StepAPI=;PWD="},
        CompletionRow{"braced_driver_name", "DRIVER={My;Driver}};x};DATABASE=d", "DSN=;Database=d",
                      "DRIVER={My;Driver}};x};Database=d"},
        CompletionRow{"data_source", "DSN=Sales;UID=u", "DSN=Sales;UID=u;PWD=", "DSN=Sales;UID=u;PWD="},
        CompletionRow{"postgres_with_driver", "DRIVER={PostgreSQL Unicode};SERVER=h",
                      "DSN=;DRIVER={PostgreSQL Unicode};SERVER=h;PORT=5432", "DSN=;DRIVER={PostgreSQL Unicode};SERVER=h;PORT=5432"}),
    [](const auto& info) { return std::string(info.param.name); });

// In sqlite_without_driver the completion's empty "DSN=" is replaced by the sent DRIVER={SQLite3},
// and Database, StepAPI and PWD are kept as completed. braced_driver_name shows that the sent
// braced value is copied with its doubled braces intact. data_source shows that a non-empty DSN is
// kept unchanged. postgres_with_driver shows that a completion already naming a driver keeps even
// its empty DSN.
TEST_P(Completions, KeepADriverToConnectWith) {
    EXPECT_EQ(reconnectable_connection_string(GetParam().sent, GetParam().completed), GetParam().kept);
}

// Everything the process writes to standard error while it runs.
std::string stderr_of(const std::function<void()>& run) {
    // O_TRUNC below empties the file on each call, so each call returns only its own output.
    std::string path = test::make_scratch_subdir("stderr") + "/err";
    // A duplicate of the real descriptor 2 is kept so it can be put back once run has finished.
    int saved = dup(2);
    int file = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    // From here on, anything written to descriptor 2 lands in the file, whether it comes through C
    // stdio or straight from a library such as the ODBC driver.
    dup2(file, 2);
    run();
    // Any text stdio still holds is flushed while descriptor 2 still points at the file; after the
    // restore it would reach the terminal instead.
    fflush(stderr);
    dup2(saved, 2);
    close(file);
    close(saved);
    return test::read_text_file(path);
}

class ConnectionPrompt : public testing::Test {
protected:
    // The ODBC configuration is installed before the environment is created, and each test gets
    // its own environment.
    void SetUp() override {
        test::install_odbc_config();
        environment = odbc::Environment::create().value();
    }
    // Each call makes a new dialog over the fixture's environment, which it takes by reference, so
    // the environment must outlive every dialog.
    std::unique_ptr<ConnectionPromptDialog> dialog() {
        return std::make_unique<ConnectionPromptDialog>(*environment);
    }
    // findText returns -1 for a driver that is not installed, which leaves the list without the
    // wanted text. The ASSERT then fails, though it only returns from this helper, not from the
    // test.
    static void choose_driver(ConnectionPromptDialog& d, const QString& driver) {
        d.findChild<QRadioButton*>("driverRadio")->setChecked(true);
        auto* list = d.findChild<QComboBox*>("driverList");
        list->setCurrentIndex(list->findText(driver));
        ASSERT_EQ(list->currentText(), driver);
    }
    // Entries are addressed by object name, so these names must match the ones the dialog sets.
    static void fill(ConnectionPromptDialog& d, const char* name, const std::string& text) {
        d.findChild<QLineEdit*>(name)->setText(QString::fromStdString(text));
    }
    // The PostgreSQL driver aimed at a server on 127.0.0.1.
    static void choose_postgres(ConnectionPromptDialog& d, int port, const std::string& database, const std::string& user,
                                const std::string& password) {
        choose_driver(d, "PostgreSQL Unicode");
        fill(d, "serverEdit", "127.0.0.1");
        fill(d, "portEdit", std::to_string(port));
        fill(d, "databaseEdit", database);
        fill(d, "userEdit", user);
        fill(d, "passwordEdit", password);
    }
    std::shared_ptr<odbc::Environment> environment;
};

// A TCP port on 127.0.0.1 that takes connections and never says a word, as a database host that
// hangs does. It lets them go when it ends, and at the latest after hold_ms, so that a client
// without a way out gets one.
class SilentListener {
public:
    // The address leaves the port at zero, so the kernel picks a free one, and getsockname reads
    // it back. On any failure the constructor returns with m_port still 0, which the tests assert
    // against.
    explicit SilentListener(int hold_ms) : m_hold_ms(hold_ms) {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(m_socket, 8) != 0 ||
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        m_port = ntohs(address.sin_port);
        // The accepting thread starts only once the port is known.
        m_thread = std::thread([this] { hold(); });
    }
    ~SilentListener() {
        // m_stop is set before the join, so hold's loop notices it within one 50 ms poll.
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        close(m_socket);
    }
    int port() const { return m_port; }

private:
    // Accepted sockets are never read or written, so a client waits for a greeting that never
    // comes. They are closed only when the loop ends, on m_stop or at hold_ms.
    void hold() {
        std::vector<int> taken;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_hold_ms);
        while (!m_stop && std::chrono::steady_clock::now() < end) {
            pollfd waiting{m_socket, POLLIN, 0};
            // The 50 ms poll time-out bounds how late a stop request or the hold deadline is seen.
            if (poll(&waiting, 1, 50) == 1) taken.push_back(accept(m_socket, nullptr, nullptr));
        }
        for (int connection : taken) close(connection);
    }

    int m_hold_ms;
    int m_socket = -1;
    int m_port = 0;
    // Atomic because the test thread writes it while the hold thread reads it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Presses Cancel in the wait window once it shows; whether it did.
std::shared_ptr<bool> cancel_the_wait_when_shown() {
    // The flag is shared so that both the caller and the timer's lambda can see it after this
    // function returns.
    auto cancelled = std::make_shared<bool>(false);
    // The timer has no parent; it deletes itself with deleteLater once it has cancelled.
    auto* poll = new QTimer;
    // The timer polls every 20 ms because the wait window appears only after the connection
    // attempt has begun, inside the event loop of a call that blocks the caller.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, cancelled] {
        auto* wait = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        // Other modal widgets, such as the prompt itself, are ignored until the wait window is the
        // active one and visible.
        if (!wait || wait->objectName() != "connectionWaitDialog" || !wait->isVisible()) return;
        test::save_screenshot(wait, "connection-wait");
        // The first push button in the progress dialog is taken as its Cancel button.
        auto* cancel = wait->findChild<QPushButton*>();
        if (!cancel) return;
        cancel->click();
        *cancelled = true;
        poll->deleteLater();
    });
    poll->start(20);
    return cancelled;
}

TEST_F(ConnectionPrompt, ListsDriversAndDataSources) {
    // The data source is registered before the dialog is made.
    test::add_odbc_data_source("prompt_listed", "SQLite3", {{"Database", "/nonexistent"}});
    auto d = dialog();
    QStringList drivers;
    auto* list = d->findChild<QComboBox*>("driverList");
    for (int i = 0; i < list->count(); ++i) drivers << list->itemText(i);
    EXPECT_TRUE(drivers.contains("SQLite3"));
    EXPECT_TRUE(drivers.contains("PostgreSQL Unicode"));
    auto* sources = d->findChild<QComboBox*>("dataSourceList");
    // Data sources are looked up by item data, not text. findData gives -1 when the source is
    // missing.
    EXPECT_GE(sources->findData("prompt_listed"), 0);
}

TEST_F(ConnectionPrompt, SqliteGoodAndFailingConnections) {
    auto d = dialog();
    choose_driver(*d, "SQLite3");
    const std::string db = test::make_scratch_subdir("prompt_sqlite") + "/ok.db";
    fill(*d, "databaseEdit", db);
    EXPECT_EQ(d->connection_string(), "DRIVER={SQLite3};DATABASE=" + db);
    // SQLite creates a missing database file in an existing folder, so the first attempt succeeds.
    EXPECT_EQ(d->test_connection(), "Connection succeeded.");
    // A folder that does not exist makes the driver fail. The message is both returned and shown
    // in the testOutcome label.
    fill(*d, "databaseEdit", "/nonexistent/folder/x.db");
    QString failed = d->test_connection();
    EXPECT_TRUE(failed.startsWith("Error in constructor: ")) << failed.toStdString();
    EXPECT_EQ(d->findChild<QLabel*>("testOutcome")->text(), failed);
}

TEST_F(ConnectionPrompt, PostgresGoodAndRefusedWithoutShowingThePassword) {
    auto pg = test::PostgresServer::shared();
    // The server is shared across tests; when it cannot start, its error is printed.
    ASSERT_TRUE(pg) << pg.error();
    auto d = dialog();
    choose_driver(*d, "PostgreSQL Unicode");
    fill(*d, "serverEdit", "127.0.0.1");
    fill(*d, "portEdit", std::to_string((*pg)->port()));
    fill(*d, "databaseEdit", (*pg)->database());
    fill(*d, "userEdit", (*pg)->user());
    fill(*d, "passwordEdit", (*pg)->password());
    // The preview updates as the fields are filled and shows the password only as stars.
    QString preview = d->findChild<QPlainTextEdit*>("connectionPreview")->toPlainText();
    EXPECT_FALSE(preview.contains(QString::fromStdString((*pg)->password())));
    EXPECT_TRUE(preview.contains("PWD=*****"));
    QString good;
    // Standard error is captured around each attempt so that driver or library output can be
    // searched for either password.
    std::string err = stderr_of([&] { good = d->test_connection(); });
    EXPECT_EQ(good, "Connection succeeded.");

    const std::string wrong = "wrong-Pa55word";
    fill(*d, "passwordEdit", wrong);
    QString refused;
    err += stderr_of([&] { refused = d->test_connection(); });
    EXPECT_TRUE(refused.startsWith("Error in constructor: ")) << refused.toStdString();
    EXPECT_TRUE(refused.contains("password")) << refused.toStdString(); // the driver's own text
    // Neither the refusal message nor anything written to standard error may contain the wrong
    // password or the real one.
    EXPECT_FALSE(refused.contains(QString::fromStdString(wrong)));
    EXPECT_EQ(err.find(wrong), std::string::npos);
    EXPECT_EQ(err.find((*pg)->password()), std::string::npos);
}

TEST_F(ConnectionPrompt, ConnectDbGivesTheCompletedStringOrNothing) {
    const std::string db = test::make_scratch_subdir("prompt_db") + "/chosen.db";
    // The prompt is modal: answer it from inside its own loop.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<ConnectionPromptDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        choose_driver(*d, "SQLite3");
        fill(*d, "databaseEdit", db);
        // accept makes the prompt connect; prompt_connection_string then returns the driver's
        // completed string, which keeps the database path.
        d->accept();
    });
    // With a null parent, this call runs the modal dialog and blocks until the timer above has
    // answered it.
    auto chosen = prompt_connection_string(nullptr);
    ASSERT_TRUE(chosen);
    EXPECT_NE(chosen->find("chosen.db"), std::string::npos) << *chosen;

    // A rejected prompt yields an empty result.
    QTimer::singleShot(0, [] {
        if (auto* d = QApplication::activeModalWidget()) static_cast<QDialog*>(d)->reject();
    });
    EXPECT_FALSE(prompt_connection_string(nullptr));

    // A connection the driver refuses gives nothing either.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<ConnectionPromptDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        choose_driver(*d, "SQLite3");
        fill(*d, "databaseEdit", "/nonexistent/folder/x.db");
        d->accept();
    });
    EXPECT_FALSE(prompt_connection_string(nullptr));
}

// Guards against "Connect DB..." storing the driver's completion as it came: the SQLite driver's
// names no driver, and every later connection with it failed (IM002).
class StoredConnection : public ConnectionPrompt, public testing::WithParamInterface<const char*> {};

// The driver name with its spaces removed becomes the test name suffix, e.g. PostgreSQLUnicode,
// because gtest parameter names may not contain spaces.
INSTANTIATE_TEST_SUITE_P(Drivers, StoredConnection, testing::Values("SQLite3", "PostgreSQL Unicode"),
                         [](const auto& info) { return QString(info.param).remove(' ').toStdString(); });

TEST_P(StoredConnection, ConnectsAgain) {
    const QString driver = GetParam();
    const std::string db = test::make_scratch_subdir("prompt_again") + "/again.db";
    // pg starts as an error so that it doubles as the switch between the two drivers; for SQLite
    // it stays an error.
    Result<test::PostgresServer*> pg = make_error("unused");
    if (driver != "SQLite3") {
        pg = test::PostgresServer::shared();
        ASSERT_TRUE(pg) << pg.error();
    }
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<ConnectionPromptDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        if (pg) {
            choose_postgres(*d, (*pg)->port(), (*pg)->database(), (*pg)->user(), (*pg)->password());
        } else {
            choose_driver(*d, driver);
            fill(*d, "databaseEdit", db);
        }
        d->accept();
    });
    auto stored = prompt_connection_string(nullptr);
    ASSERT_TRUE(stored);
    // The stored string is used directly for a new connection, as any later use of it would be.
    auto again = odbc::Connection::connect(odbc::ConnectOptions::from_string(*stored));
    // On failure the stored string is printed masked so that the password stays hidden.
    ASSERT_TRUE(again) << again.error() << "\nstored: " << masked_connection_string(*stored);
    EXPECT_TRUE((*again)->run("SELECT 1"));
}

// Guards against the prompt's connection freezing the editor while a database host stays silent:
// the window thread keeps serving events (the timer below runs) and Cancel ends the wait, both for
// "Test connection" and for the connection that OK makes.
TEST_F(ConnectionPrompt, WaitForASilentHostCanBeCancelled) {
    // The listener holds connections for 20 s, longer than both waits below. After that it drops
    // them, so a driver that cannot be cancelled still returns.
    SilentListener silent(20000);
    ASSERT_GT(silent.port(), 0);
    auto d = dialog();
    choose_postgres(*d, silent.port(), "x", "u", "p");
    // The watcher is armed before test_connection, which blocks while the timer runs in its event
    // loop.
    auto cancelled = cancel_the_wait_when_shown();
    // A cancelled test returns an empty string, unlike a failure, which starts with "Error in
    // constructor: ".
    EXPECT_EQ(d->test_connection(), "");
    EXPECT_TRUE(*cancelled) << "no wait window to cancel";

    QTimer::singleShot(0, [&] {
        auto* prompt = qobject_cast<ConnectionPromptDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(prompt, nullptr);
        choose_postgres(*prompt, silent.port(), "x", "u", "p");
        prompt->accept();
    });
    // A fresh watcher is needed because the first one deleted itself after clicking Cancel.
    cancelled = cancel_the_wait_when_shown();
    EXPECT_FALSE(prompt_connection_string(nullptr));
    EXPECT_TRUE(*cancelled) << "no wait window to cancel";
}

// Guards against a silent host holding the prompt's connection for as long as the driver likes: the
// login time-out ends it with the driver's diagnostics.
TEST_F(ConnectionPrompt, SilentHostFailsAtTheLoginTimeout) {
    SilentListener silent(20000);
    ASSERT_GT(silent.port(), 0);
    auto d = dialog();
    // A one-second login time-out, far below the listener's 20 s hold, makes the driver's own
    // time-out end the attempt. The driver reports SQLSTATE 08001.
    d->set_login_timeout(1);
    choose_postgres(*d, silent.port(), "x", "u", "p");
    QString outcome = d->test_connection();
    EXPECT_TRUE(outcome.startsWith("Error in constructor: 08001/")) << outcome.toStdString();
    EXPECT_TRUE(outcome.contains("timeout")) << outcome.toStdString();
}

// Guards against two labels sharing a letter (Alt+T reached "Other attributes" only, never "Test
// connection").
TEST_F(ConnectionPrompt, EveryLetterReachesOneControl) {
    auto d = dialog();
    QStringList texts;
    // Labels and buttons are the widgets whose texts can carry an & mnemonic.
    for (auto* label : d->findChildren<QLabel*>()) texts << label->text();
    for (auto* button : d->findChildren<QAbstractButton*>()) texts << button->text();
    QMap<QChar, QStringList> owners;
    static const QRegularExpression letter("&([^&])");
    for (const QString& text : texts) {
        auto found = letter.match(text);
        // Only the first mnemonic in each text counts. Letters are lowered so that differences in
        // case cannot hide a clash.
        if (found.hasMatch()) owners[found.captured(1).at(0).toLower()] << text;
    }
    for (auto it = owners.cbegin(); it != owners.cend(); ++it) {
        // Each letter must belong to one text; on failure, the texts that share it are listed.
        EXPECT_EQ(it.value().size(), 1) << it.value().join(", ").toStdString();
    }
    // Some control must still own the letter t.
    EXPECT_TRUE(owners.contains('t'));
}

// Guards against the connection string being cut off after a line and a half: a long one is shown
// whole.
TEST_F(ConnectionPrompt, LongConnectionStringIsShownWhole) {
    auto d = dialog();
    // Nothing connects in this test, so the port and the names only lengthen the preview text.
    choose_postgres(*d, 54321, "orders_of_the_northern_warehouse", "warehouse_clerk", "secret");
    fill(*d, "serverEdit", "database-server.northern-warehouse.example.org");
    // The extra attributes add a long tail, and the check below looks for that tail at the end of
    // the preview.
    fill(*d, "otherEdit", "SSLmode=require;ConnSettings=SET search_path TO orders;ReadOnly=0");
    d->show();
    auto* preview = d->findChild<QPlainTextEdit*>("connectionPreview");
    ASSERT_NE(preview, nullptr);
    // Waiting until the preview is visible, then processing events, lets layout settle before the
    // scroll bar is read.
    ASSERT_TRUE(test::wait_until([&] { return preview->isVisible(); }));
    QApplication::processEvents();
    // A scroll bar maximum of 0 means the whole text fits without scrolling.
    EXPECT_EQ(preview->verticalScrollBar()->maximum(), 0) << "the preview needs scrolling";
    EXPECT_TRUE(preview->toPlainText().endsWith("ReadOnly=0"));
    test::save_screenshot(d.get(), "select-data-source-long");
}

} // namespace
} // namespace dovrel::editor
