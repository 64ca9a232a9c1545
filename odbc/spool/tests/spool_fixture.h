/*
 * Points an OutgoingSpool at a real database chosen by the test parameter and records everything
 * it pushes and logs into vectors that tests inspect. connection_string_for picks the backend, and
 * SetUp connects, drops the tables tests create, builds the spool with 10 ms timings for port COM2
 * and attaches the connection. Tests then create the table, insert rows, call find_table and
 * check_spool, and read back pushed requests, log lines and row statuses through the SQL helpers.
 * second_port builds an independent spool on a connection of its own, so several ports can share
 * one table.
 */
#pragma once
// A spool on a real database: "sqlite" (a file in the scratch folder) or "postgres" (the test
// process's PostgreSQL cluster), with the pushed requests and log lines recorded.

#include "odbc/connection.h"
#include "odbc/spool/outgoing_spool.h"
#include "runtime/log_sink.h"
#include "testsupport/odbc_config.h"
#include "testsupport/postgres_server.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace dovrel::odbc::spool::test {

// Any backend other than "postgres" gets a SQLite file in a scratch subdirectory named after the
// test, so tests do not share one database file.
inline Result<std::string> connection_string_for(const std::string& backend, const std::string& name) {
    if (backend == "postgres") {
        auto pg = dovrel::test::PostgresServer::shared();
        // A failure to get the shared server is passed on, so SetUp's assertion reports its text.
        if (!pg) return make_error(pg.error());
        return (*pg)->connection_string("PostgreSQL Unicode");
    }
    return dovrel::test::sqlite_connection_string(dovrel::test::make_scratch_subdir(name) + "/spool.db");
}

// Another port reading the same table through a connection of its own, with what it pushed and logged.
struct SecondPort {
    std::shared_ptr<Connection> connection;  // the spool holds it weakly
    std::vector<OutgoingRequest> pushed;
    std::vector<std::string> log;
    // The callbacks capture this, so a SecondPort must stay where it was built; second_port hands
    // it out through unique_ptr. Since log and pushed are declared before spool, they are
    // destroyed after it.
    OutgoingSpool spool{[this](const std::string& topic, const std::string& text) { log.push_back(topic + " " + text); },
                        [this](const OutgoingRequest& request) { pushed.push_back(request); }};
};

class Spool : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        dovrel::test::install_odbc_config();
        // The current test's name becomes the scratch subdirectory for SQLite.
        auto connection = connection_string_for(GetParam(), testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(connection) << connection.error();
        m_connection_string = *connection;
        reconnect();
        // A PostgreSQL cluster outlives each test, so tables from earlier tests may still exist; a
        // DROP that fails because the table is missing is ignored.
        for (const char* table : {"OutgoingSMs", "DovrelSettings", "Ticks"}) {
            (void)m_db->run(std::string("DROP TABLE ") + table);
        }
        SpoolTimings timings;
        // The spool's unit of time becomes 10 ms, so timed scans in these tests come round
        // quickly.
        timings.second = std::chrono::milliseconds(10);
        m_spool = std::make_unique<OutgoingSpool>(
            [this](const std::string& topic, const std::string& text) { m_log.push_back(topic + " " + text); },
            [this](const OutgoingRequest& request) { m_pushed.push_back(request); }, timings);
        // Claims this spool makes show in MsgStatus as -2, the number taken from "COM2", as the
        // tests check.
        m_spool->set_port("COM2");
        m_spool->attach(m_db);
    }

    // A second port on the table, attached; null (and the test failed) when it cannot connect.
    std::unique_ptr<SecondPort> second_port(const std::string& port) {
        // The same connection string gives the second port its own session on the same table.
        auto made = Connection::connect(ConnectOptions::from_string(m_connection_string));
        if (!made) {
            // ADD_FAILURE rather than ASSERT, because this function returns a value; callers
            // assert on null.
            ADD_FAILURE() << made.error();
            return nullptr;
        }
        auto second = std::make_unique<SecondPort>();
        second->connection = std::move(*made);
        second->spool.set_port(port);
        second->spool.attach(second->connection);
        return second;
    }

    void reconnect() {
        // The old connection is dropped before connecting anew; for SQLite this lets go of a file
        // that a test has replaced.
        m_db.reset();
        auto made = Connection::connect(ConnectOptions::from_string(m_connection_string));
        ASSERT_TRUE(made) << made.error();
        m_db = std::move(*made);
    }

    void sql(const std::string& text) {
        auto r = m_db->run(text);
        ASSERT_TRUE(r) << text << ": " << r.error();
    }

    std::string status_of(const std::string& key, const std::string& column = "MsgStatus") {
        auto r = m_db->run("SELECT " + column + " FROM OutgoingSMs WHERE MsgID=" + key);
        return r && !r->rows.empty() ? r->rows[0][0].text() : "<none>";
    }

    void make_port_enabled_table() {
        sql("CREATE TABLE OutgoingSMs (MsgID INTEGER PRIMARY KEY, MsgText VARCHAR(200), MsgTarget VARCHAR(40), "
            "MsgStatus INTEGER, MsgPort VARCHAR(10))");
    }

    std::vector<std::string> recipients() const {
        std::vector<std::string> out;
        // Sorted, so tests compare recipients whatever order the spool pushed them in.
        for (const auto& r : m_pushed) out.push_back(r.recipient);
        std::sort(out.begin(), out.end());
        return out;
    }

    // Rows for "ANY" port, keys first to last.
    void insert_rows(int first, int last, const std::string& status = "0") {
        for (int id = first; id <= last; ++id) {
            // Recipient is "+49" followed by the id, e.g. id 7 gives "+497"; status is inserted as
            // raw SQL text.
            sql("INSERT INTO OutgoingSMs VALUES (" + std::to_string(id) + ", 't', '+49" + std::to_string(id) + "', " +
                status + ", 'ANY')");
        }
    }

    int rows_with_status(const std::string& status) {
        auto r = m_db->run("SELECT COUNT(*) FROM OutgoingSMs WHERE MsgStatus=" + status);
        // -1 means the count query failed.
        return r && !r->rows.empty() ? std::stoi(r->rows[0][0].text()) : -1;
    }

    static std::vector<std::string> keys_of(const std::vector<OutgoingRequest>& requests) {
        std::vector<std::string> out;
        // A request without a database key, such as a spool file, shows as an empty string.
        for (const auto& r : requests) out.push_back(r.dbid.value_or(""));
        return out;
    }

    // Confirms as sent what spool was handed from the pushed request at index from on.
    static void confirm_all(OutgoingSpool& spool, const std::vector<OutgoingRequest>& pushed, size_t from = 0) {
        // Keys are copied first because confirm_sent may push the next batch into the same vector
        // while it is being walked.
        std::vector<std::string> keys;
        for (size_t i = from; i < pushed.size(); ++i) keys.push_back(pushed[i].dbid.value_or(""));
        for (const auto& key : keys) spool.confirm_sent(key, SendStatus::Sent, false);
    }

    bool logged(const std::string& line) const {
        return std::find(m_log.begin(), m_log.end(), line) != m_log.end();
    }

    std::string m_connection_string;
    std::shared_ptr<Connection> m_db;
    std::unique_ptr<OutgoingSpool> m_spool;
    std::vector<std::string> m_log;
    std::vector<OutgoingRequest> m_pushed;
};

} // namespace dovrel::odbc::spool::test
