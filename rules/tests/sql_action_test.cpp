// Execute SQL query against SQLite (ODBC driver) and a PostgreSQL server: references bound as
// parameters, their types, the three result formats and the database's errors.

#include "rules/actions/sql_action.h"
#include "rules/database_session.h"
#include "rules/tests/actions_fixture.h"
#include "rules/tests/odbc_rule_database.h"
#include "testsupport/odbc_config.h"
#include "testsupport/postgres_server.h"

#include <QDir>
#include <QTemporaryDir>

namespace dovrel::rules::test {
namespace {

// Where each type comes from: the reference's own type, else the value's length and the
// connection's narrow-character workaround.
struct BindRow {
    const char* name;
    const char* query;
    bool buggy;
    const char* sql;
    std::vector<std::string> types;
};

class BindTable : public testing::TestWithParam<BindRow> {};

TEST_P(BindTable, BindsEveryReference) {
    RuleVariables v;
    v.set("Sender", "+49 'x'");
    v.set("Message", std::string(255, 'm'));
    v.set("Long", std::string(256, 'l'));
    v.set("Count", "7");
    v.set("a::b", "ab");
    auto bound = bind_query(GetParam().query, v, GetParam().buggy);
    ASSERT_TRUE(bound) << bound.error();
    EXPECT_EQ(bound->sql, GetParam().sql);
    std::vector<std::string> types;
    for (const auto& p : bound->params) types.push_back(p.type_name);
    EXPECT_EQ(types, GetParam().types);
}

INSTANTIATE_TEST_SUITE_P(
    References, BindTable,
    testing::Values(
        BindRow{"SameVariableTwice", "insert into log values([%Sender%],[%Message%],[%Sender%])", false,
                "insert into log values(?,?,?)", {"WVARCHAR", "WVARCHAR", "WVARCHAR"}},
        BindRow{"LongValueWide", "select [%Long%]", false, "select ?", {"WLONGVARCHAR"}},
        BindRow{"NarrowWorkaround", "select [%Message%], [%Long%]", true, "select ?, ?", {"VARCHAR", "LONGVARCHAR"}},
        BindRow{"GivenType", "select [%Count::INTEGER%]", true, "select ?", {"INTEGER"}},
        BindRow{"NameWithColons", "select [%a::b::CHAR%]", false, "select ?", {"CHAR"}},
        BindRow{"NotAReference", "select '[%%]', '%]'", false, "select '[%%]', '%]'", {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct Backend {
    const char* name;
    bool postgres;
};

class SqlAction : public ActionsFixture, public testing::WithParamInterface<Backend> {
protected:
    void SetUp() override {
        std::string connection;
        if (GetParam().postgres) {
            auto pg = dovrel::test::PostgresServer::shared();
            ASSERT_TRUE(pg) << pg.error();
            connection = (*pg)->connection_string("PostgreSQL Unicode");
        } else {
            dovrel::test::install_odbc_config();
            connection = dovrel::test::sqlite_connection_string(m_dir.filePath("rules.db").toStdString());
        }
        m_session = std::make_unique<DatabaseSession>(odbc_connector(), null_log());
        ASSERT_TRUE(m_session->connect(connection));
        m_engine->set_database(m_session.get());
        m_table = std::string("t_") + testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : m_table) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        (void)sql("drop table if exists " + m_table);
        auto created = sql("create table " + m_table + " (a varchar(400), b varchar(400), c varchar(400), n integer)");
        ASSERT_TRUE(created) << created.error();
    }

    ActionResult sql(const std::string& query, const std::string& format = "", const std::string& store = "") {
        return run("sql", {{"edit:query", lines_to_list(query)}, {"edit:result_fmt", format},
                           {"edit:store_result", store}}, m_vars);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<DatabaseSession> m_session;
    std::string m_table;
    RuleVariables m_vars;
};

TEST_P(SqlAction, ValuesReachTheDatabaseUnchanged) {
    const std::string awkward = "O'Brien said \"hi\"; drop table x; -- 😀 ünï";
    const std::vector<std::string> values = {awkward, std::string(255, 'x'), std::string(256, 'y') + "é"};
    for (const auto& value : values) {
        m_vars.set("Sender", value);
        m_vars.set("Message", "m");
        auto done = sql("insert into " + m_table + " (a, b, c)\nvalues([%Sender%],[%Message%],[%Sender%])");
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(*done, ActionOutcome::Done);
        auto back = sql("select a, c from " + m_table + " where b = [%Message%]", "One selected record", "x y");
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*m_vars.find("x"), value);
        EXPECT_EQ(*m_vars.find("y"), value);
        ASSERT_TRUE(sql("delete from " + m_table));
    }
}

TEST_P(SqlAction, ResultFormats) {
    m_vars.set("Count", "42");
    ASSERT_TRUE(sql("insert into " + m_table + " values ('a1', 'b1', NULL, [%Count::INTEGER%])"));
    ASSERT_TRUE(sql("insert into " + m_table + " values ('a2', 'b 2', 'c2', 2)"));

    ASSERT_TRUE(sql("select a from " + m_table + " order by a", "One-column result (as a list)", "col"));
    EXPECT_EQ(*m_vars.find("col"), "a1 a2");
    ASSERT_TRUE(sql("select a, b from " + m_table + " order by a", "One-column result (as a list)", "rows"));
    EXPECT_EQ(*m_vars.find("rows"), "{a1 b1} {a2 {b 2}}");

    // Names beyond the row's values become empty; NULL reads as empty.
    ASSERT_TRUE(sql("select a, c, n from " + m_table + " where n = [%Count::INTEGER%]", "One selected record",
                    "p q r s"));
    EXPECT_EQ(*m_vars.find("p"), "a1");
    EXPECT_EQ(*m_vars.find("q"), "");
    EXPECT_EQ(*m_vars.find("r"), "42");
    EXPECT_EQ(*m_vars.find("s"), "");
    ASSERT_TRUE(sql("select a, b from " + m_table + " where a = 'a2'", "One selected record", "whole"));
    EXPECT_EQ(*m_vars.find("whole"), "a2 {b 2}");
    // An empty result touches nothing.
    ASSERT_TRUE(sql("select a, b from " + m_table + " where a = 'none'", "One selected record", "p untouched"));
    EXPECT_EQ(*m_vars.find("p"), "a1");
    EXPECT_FALSE(m_vars.has("untouched"));

    ASSERT_TRUE(sql("update " + m_table + " set n = 3", "The number of updated rows", "count"));
    EXPECT_EQ(*m_vars.find("count"), "2");
    ASSERT_TRUE(sql("update " + m_table + " set n = 4", "Nothing", "none"));
    EXPECT_FALSE(m_vars.has("none"));
}

TEST_P(SqlAction, ErrorsAndUndefinedVariables) {
    auto failed = sql("select nope from " + m_table);
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().empty());

    auto skipped = sql("insert into " + m_table + " (a) values ([%Missing%])");
    ASSERT_TRUE(skipped);
    EXPECT_EQ(*skipped, ActionOutcome::Skipped);
    EXPECT_TRUE(logged("ACTION-ERROR|Undefined variable: [%Missing%]"));
    ASSERT_TRUE(sql("select count(*) from " + m_table, "One-column", "n"));
    EXPECT_EQ(*m_vars.find("n"), "0");
}

INSTANTIATE_TEST_SUITE_P(Databases, SqlAction,
                         testing::Values(Backend{"SQLite", false}, Backend{"PostgreSQL", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace dovrel::rules::test
