// A table of values written through bound parameters and read back unchanged, on SQLite and on
// PostgreSQL through both psqlodbc drivers: quotes, the 255/256 length threshold, emoji, NULL,
// empty text, long values read in several pieces, and binary data.

#include "odbc/connection.h"
#include "testsupport/odbc_config.h"
#include "testsupport/postgres_server.h"
#include "testsupport/scratch_env.h"
#include "runtime/text.h"

#include <gtest/gtest.h>

#include <map>

namespace dovrel::odbc {
namespace {

struct Backend {
    const char* name;
    const char* driver;      // empty: SQLite
    const char* binary_type; // the binary column's SQL type
};

const Backend k_backends[] = {
    {"sqlite", "", "BLOB"},
    {"pg_unicode", "PostgreSQL Unicode", "BYTEA"},
    {"pg_ansi", "PostgreSQL ANSI", "BYTEA"},
};

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

std::string all_bytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    return bytes + bytes;
}

struct ValueCase {
    const char* name;
    ParamValue text;   // through the text column, untyped as the SQL action sends it
    ParamValue binary; // through the binary column, typed LONGVARBINARY
};

const ValueCase k_values[] = {
    {"quotes", std::string("O'Brien said \"hi\"; -- \\ '' end"), std::nullopt},
    {"length_255", std::string(255, 'x'), std::nullopt},
    {"length_256", std::string(256, 'y'), std::nullopt},
    {"emoji", std::string("grin \xf0\x9f\x98\x80 party \xf0\x9f\x8e\x89 \xc3\xa4\xc3\xb6\xc3\xbc \xe2\x82\xac"),
     std::nullopt},
    {"null", std::nullopt, std::nullopt},
    {"empty", std::string(), std::string()},
    // Read back in five pieces of the 1024-byte buffer.
    {"bytes_5000_ascii", std::string(5000, 'z'), std::nullopt},
    // 2500 two-byte characters: 5000 bytes narrow, 5000 bytes as UTF-16 too.
    {"bytes_5000_umlaut", repeat("\xc3\xa4", 2500), std::nullopt},
    {"emoji_long", repeat("\xf0\x9f\x98\x80", 700), std::nullopt},
    {"line_breaks", std::string("one\r\ntwo\tthree\n"), std::nullopt},
    {"binary_all_bytes", std::nullopt, all_bytes()},
    {"binary_5000", std::nullopt, repeat(std::string("\x00\xff\x80\x01", 4), 1250)},
};

void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.name; }
void PrintTo(const ValueCase& value, std::ostream* out) { *out << value.name; }

// The SQL action's typing of a variable: by length, narrow when the driver failed the wide probe.
std::string action_type(const ParamValue& value, bool narrow) {
    const bool is_long = value && utf16_length(*value) > 255;
    if (narrow) return is_long ? "LONGVARCHAR" : "VARCHAR";
    return is_long ? "WLONGVARCHAR" : "WVARCHAR";
}

class RoundTrip : public testing::TestWithParam<std::tuple<Backend, ValueCase>> {
protected:
    void SetUp() override {
        const Backend& backend = std::get<0>(GetParam());
        // One connection per backend for the whole table: connecting costs more than a round trip.
        auto& shared = connections()[backend.name];
        if (!shared) {
            std::string connection;
            if (*backend.driver) {
                auto pg = test::PostgresServer::shared();
                ASSERT_TRUE(pg) << pg.error();
                connection = (*pg)->connection_string(backend.driver);
            } else {
                connection = test::sqlite_connection_string(test::make_scratch_subdir("round_trip") + "/rt.db");
            }
            auto made = Connection::connect(ConnectOptions::from_string(connection));
            ASSERT_TRUE(made) << made.error();
            shared = std::move(*made);
        }
        m_db = shared.get();
        m_table = std::string("rt_") + backend.name + "_" + std::get<1>(GetParam()).name;
        // The probe the service runs after connecting: some drivers take a wide binding and fail it later.
        m_narrow = !m_db->run("select ? as result", {{"WVARCHAR", "=1="}});
        ASSERT_TRUE(m_db->run("DROP TABLE IF EXISTS " + m_table));
        auto created = m_db->run("CREATE TABLE " + m_table + " (id INTEGER, t TEXT, b " + backend.binary_type + ")");
        ASSERT_TRUE(created) << created.error();
    }

    void expect_row(int id, const ValueCase& value) {
        auto rows = m_db->run("SELECT t, b FROM " + m_table + " WHERE id = " + std::to_string(id));
        ASSERT_TRUE(rows) << rows.error();
        ASSERT_EQ(rows->rows.size(), 1u);
        const Row& row = rows->rows[0];
        EXPECT_EQ(row[0].null, !value.text);
        if (value.text) {
            EXPECT_EQ(row[0].data, *value.text);
        }
        EXPECT_EQ(row[1].null, !value.binary);
        if (value.binary) {
            EXPECT_TRUE(row[1].binary);
            EXPECT_EQ(row[1].data, *value.binary);
        }
    }

    static std::map<std::string, std::unique_ptr<Connection>>& connections() {
        static std::map<std::string, std::unique_ptr<Connection>> all;
        return all;
    }
    static void TearDownTestSuite() { connections().clear(); }
    void TearDown() override {
        if (m_db) {
            (void)m_db->drop_statement("insert");
        }
    }

    Connection* m_db = nullptr;
    std::string m_table;
    bool m_narrow = false;
};

TEST_P(RoundTrip, DirectAndPrepared) {
    const ValueCase& value = std::get<1>(GetParam());
    // The direct path, as the SQL action runs it: the text typed by its length.
    auto direct = m_db->run("INSERT INTO " + m_table + " (id, t, b) VALUES (1, ?, ?)",
                            {{action_type(value.text, m_narrow), value.text}, {"LONGVARBINARY", value.binary}});
    ASSERT_TRUE(direct) << direct.error();
    EXPECT_EQ(direct->to_list(), "1");
    expect_row(1, value);

    // A named prepared statement, as the spool holds them: types as the driver describes them.
    auto st = m_db->make_statement("insert", "INSERT INTO " + m_table + " (id, t, b) VALUES (?, ?, ?)",
                                   {"", "", "LONGVARBINARY"});
    ASSERT_TRUE(st) << st.error();
    auto prepared = (*st)->run({std::string("2"), value.text, value.binary});
    ASSERT_TRUE(prepared) << prepared.error();
    expect_row(2, value);

    // The value also finds its row when it is the parameter of a comparison.
    if (value.text && value.text->size() < 1000) {
        auto found = m_db->run("SELECT count(*) FROM " + m_table + " WHERE t = ?",
                               {{action_type(value.text, m_narrow), value.text}});
        ASSERT_TRUE(found) << found.error();
        EXPECT_EQ(found->to_list(), "2");
    }
}

INSTANTIATE_TEST_SUITE_P(Values, RoundTrip, testing::Combine(testing::ValuesIn(k_backends), testing::ValuesIn(k_values)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

} // namespace
} // namespace dovrel::odbc
