// The database connection prompt over the real driver manager: the SQLite driver and a PostgreSQL
// server through psqlodbc.

#include "editor/actions/connection_prompt_dialog.h"
#include "editor/actions/connection_string.h"
#include "editor/actions/desktop_connection_prompt.h"
#include "odbc/environment.h"
#include "testsupport/odbc_config.h"
#include "testsupport/postgres_server.h"
#include "testsupport/scratch_env.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace dovrel::editor {
namespace {

struct StringRow {
    const char* name;
    ConnectionChoice choice;
    const char* text;
};

class ConnectionStrings : public testing::TestWithParam<StringRow> {};

INSTANTIATE_TEST_SUITE_P(
    Forms, ConnectionStrings,
    testing::Values(
        StringRow{"driver", {false, "", "SQLite3", {{"DATABASE", "/tmp/a.db"}, {"UID", ""}}}, "DRIVER={SQLite3};DATABASE=/tmp/a.db"},
        StringRow{"data_source", {true, "Sales", "", {{"UID", "u"}, {"PWD", "p"}}}, "DSN=Sales;UID=u;PWD=p"},
        // A value cannot smuggle in keywords of its own.
        StringRow{"braced_value", {false, "", "PostgreSQL Unicode", {{"PWD", "a;DRIVER=x}"}}},
                  "DRIVER={PostgreSQL Unicode};PWD={a;DRIVER=x}}}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(ConnectionStrings, AreBuiltFromTheChoice) { EXPECT_EQ(build_connection_string(GetParam().choice), GetParam().text); }

TEST(ConnectionStrings, ShownWithPasswordsMasked) {
    EXPECT_EQ(masked_connection_string("DSN=x;UID=u;PWD=secret"), "DSN=x;UID=u;PWD=*****");
    EXPECT_EQ(masked_connection_string("DRIVER={A;B};password={x;}}y};Port=5"), "DRIVER={A;B};password=*****;Port=5");
}

// Everything the process writes to standard error while it runs.
std::string stderr_of(const std::function<void()>& run) {
    std::string path = test::make_scratch_subdir("stderr") + "/err";
    int saved = dup(2);
    int file = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    dup2(file, 2);
    run();
    fflush(stderr);
    dup2(saved, 2);
    close(file);
    close(saved);
    return test::read_text_file(path);
}

class ConnectionPrompt : public testing::Test {
protected:
    void SetUp() override {
        test::install_odbc_config();
        environment = odbc::Environment::create().value();
    }
    std::unique_ptr<ConnectionPromptDialog> dialog() {
        return std::make_unique<ConnectionPromptDialog>(*environment);
    }
    static void choose_driver(ConnectionPromptDialog& d, const QString& driver) {
        d.findChild<QRadioButton*>("driverRadio")->setChecked(true);
        auto* list = d.findChild<QComboBox*>("driverList");
        list->setCurrentIndex(list->findText(driver));
        ASSERT_EQ(list->currentText(), driver);
    }
    static void fill(ConnectionPromptDialog& d, const char* name, const std::string& text) {
        d.findChild<QLineEdit*>(name)->setText(QString::fromStdString(text));
    }
    std::shared_ptr<odbc::Environment> environment;
};

TEST_F(ConnectionPrompt, ListsDriversAndDataSources) {
    test::add_odbc_data_source("prompt_listed", "SQLite3", {{"Database", "/nonexistent"}});
    auto d = dialog();
    QStringList drivers;
    auto* list = d->findChild<QComboBox*>("driverList");
    for (int i = 0; i < list->count(); ++i) drivers << list->itemText(i);
    EXPECT_TRUE(drivers.contains("SQLite3"));
    EXPECT_TRUE(drivers.contains("PostgreSQL Unicode"));
    auto* sources = d->findChild<QComboBox*>("dataSourceList");
    EXPECT_GE(sources->findData("prompt_listed"), 0);
}

TEST_F(ConnectionPrompt, SqliteGoodAndFailingConnections) {
    auto d = dialog();
    choose_driver(*d, "SQLite3");
    const std::string db = test::make_scratch_subdir("prompt_sqlite") + "/ok.db";
    fill(*d, "databaseEdit", db);
    EXPECT_EQ(d->connection_string(), "DRIVER={SQLite3};DATABASE=" + db);
    EXPECT_EQ(d->test_connection(), "Connection succeeded.");
    fill(*d, "databaseEdit", "/nonexistent/folder/x.db");
    QString failed = d->test_connection();
    EXPECT_TRUE(failed.startsWith("Error in constructor: ")) << failed.toStdString();
    EXPECT_EQ(d->findChild<QLabel*>("testOutcome")->text(), failed);
}

TEST_F(ConnectionPrompt, PostgresGoodAndRefusedWithoutShowingThePassword) {
    auto pg = test::PostgresServer::shared();
    ASSERT_TRUE(pg) << pg.error();
    auto d = dialog();
    choose_driver(*d, "PostgreSQL Unicode");
    fill(*d, "serverEdit", "127.0.0.1");
    fill(*d, "portEdit", std::to_string((*pg)->port()));
    fill(*d, "databaseEdit", (*pg)->database());
    fill(*d, "userEdit", (*pg)->user());
    fill(*d, "passwordEdit", (*pg)->password());
    QString preview = d->findChild<QLabel*>("connectionPreview")->text();
    EXPECT_FALSE(preview.contains(QString::fromStdString((*pg)->password())));
    EXPECT_TRUE(preview.contains("PWD=*****"));
    QString good;
    std::string err = stderr_of([&] { good = d->test_connection(); });
    EXPECT_EQ(good, "Connection succeeded.");

    const std::string wrong = "wrong-Pa55word";
    fill(*d, "passwordEdit", wrong);
    QString refused;
    err += stderr_of([&] { refused = d->test_connection(); });
    EXPECT_TRUE(refused.startsWith("Error in constructor: ")) << refused.toStdString();
    EXPECT_TRUE(refused.contains("password")) << refused.toStdString(); // the driver's own text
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
        d->accept();
    });
    auto chosen = prompt_connection_string(nullptr);
    ASSERT_TRUE(chosen);
    EXPECT_NE(chosen->find("chosen.db"), std::string::npos) << *chosen;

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

} // namespace
} // namespace dovrel::editor
