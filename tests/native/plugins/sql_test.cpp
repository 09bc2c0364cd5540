/*
 * Tests the SQL plugin against the one database it lets pages open, sqlite:files.db in the data
 * folder. The fixture's load opens that database and creates the index tables. execute and select
 * wrap the plugin commands with that name and a values array. The tests cover which names load
 * accepts, texts with several statements, numbered parameters, refused functions, attach and
 * schema writes, the JSON form of each storage class, error texts, and many concurrent inserts on
 * one connection.
 */
#include <gtest/gtest.h>

#include "quorvane/plugins/plugins.hpp"
#include "test_app.hpp"

namespace quorvane::test {
namespace {

// The part after sqlite: is resolved against the data folder, as the load cases show.
constexpr const char* kDb = "sqlite:files.db";

// The index's tables, created in one text at every page load.
constexpr const char* kCreateTables =
    "CREATE TABLE IF NOT EXISTS files (\n\tfile VARCHAR(255) PRIMARY KEY,\n\tmd5 VARCHAR(32)\n);\n"
    "CREATE TABLE IF NOT EXISTS folders (\n\tfolder VARCHAR(255) PRIMARY KEY\n);";

class SqlPlugin : public ::testing::Test {
  protected:
    Answer run(const std::string& command, json args) {
        return call(*plugin, app, command, std::move(args));
    }
    Answer execute(const std::string& query, json values = json::array()) {
        return run("execute", {{"db", kDb}, {"query", query}, {"values", std::move(values)}});
    }
    Answer select(const std::string& query, json values = json::array()) {
        return run("select", {{"db", kDb}, {"query", query}, {"values", std::move(values)}});
    }
    void load() {
        auto answer = run("load", {{"db", kDb}});
        ASSERT_TRUE(answer.ok) << answer.error();
        // kCreateTables holds two statements, so setup already depends on execute running a whole
        // text.
        ASSERT_TRUE(execute(kCreateTables).ok);
    }

    FakeApp app;
    std::unique_ptr<shell::Plugin> plugin = plugins::make_sql_plugin();
};

TEST_F(SqlPlugin, LoadsOnlyTheIndexInTheDataFolder) {
    const auto index = (app.paths().data / "files.db").string();
    // The data folder is removed first, so load must create it, and with owner-only permissions.
    fs::remove_all(app.paths().data);
    const struct {
        std::string db;
        bool allowed;
    } cases[] = {
        {"sqlite:files.db", true},
        {"sqlite:" + index, true},
        {"sqlite:sub/../files.db", true},
        {"sqlite:other.db", false},
        {"sqlite:../files.db", false},
        {"sqlite:" + (app.paths().cache / "files.db").string(), false},
        {"sqlite:/tmp/files.db", false},
        {"sqlite:" + index + "?mode=memory", false},
        {index, false},
    };
    // A relative name may pass through .. as long as it ends at files.db in the data folder, even
    // through a sub folder that does not exist; another file, another folder, a query suffix or a
    // name without the sqlite: prefix is refused. An accepted load answers with the name exactly
    // as given.
    for (const auto& c : cases) {
        auto answer = run("load", {{"db", c.db}});
        EXPECT_EQ(answer.ok, c.allowed) << c.db << ": " << answer.error();
        if (c.allowed) {
            EXPECT_EQ(answer.value, c.db);
        }
    }
    EXPECT_TRUE(fs::exists(index));
    EXPECT_EQ(fs::status(app.paths().data).permissions(), fs::perms::owner_all);
    // No refused case created a file in the cache.
    EXPECT_FALSE(fs::exists(app.paths().cache / "files.db"));
}

TEST_F(SqlPlugin, ExecuteRunsEveryStatementOfTheText) {
    load();
    auto answer = execute(
        "INSERT INTO folders (folder) VALUES('a'); INSERT INTO folders (folder) VALUES('b');\n"
        "INSERT INTO files (file, md5) VALUES('a/x', '1');");
    ASSERT_TRUE(answer.ok) << answer.error();
    EXPECT_EQ(answer.value, json({3, 1}));  // rows of all statements; the last insert's row id
    EXPECT_EQ(select("SELECT folder FROM folders ORDER BY folder").value,
              json::parse(R"([{"folder":"a"},{"folder":"b"}])"));
    // A failing statement stops the text there.
    EXPECT_FALSE(
        execute("DELETE FROM folders; INSERT INTO nowhere VALUES(1); DELETE FROM files;").ok);
    // The files DELETE came after the failing statement, so the one row is still there.
    EXPECT_EQ(select("SELECT count(*) AS n FROM files").value[0]["n"], 1);
}

TEST_F(SqlPlugin, NumberedParametersBindByNumber) {
    load();
    const char* upsert =
        "INSERT INTO files (file, md5) VALUES($1, $2) ON CONFLICT(file) DO UPDATE SET md5 = $2";
    ASSERT_TRUE(execute(upsert, {"game.exe", "old"}).ok);
    ASSERT_TRUE(execute(upsert, {"game.exe", "new"}).ok);
    // Parameters bind by their number, not by where they appear: $2 comes first here and still
    // takes the second value.
    ASSERT_TRUE(
        execute("INSERT INTO files (md5, file) VALUES($2, $1)", {"data/a.pak", "second"}).ok);
    EXPECT_EQ(
        select("SELECT file, md5 FROM files ORDER BY file").value,
        json::parse(R"([{"file":"data/a.pak","md5":"second"},{"file":"game.exe","md5":"new"}])"));
    auto deleted = execute("DELETE FROM files WHERE file IN ($1, $2, $3)", {"x", "game.exe", "y"});
    // Only game.exe matched, so 1 row changed; 2 is still the last insert row id, left by the
    // data/a.pak insert, because the upsert's update kept row 1.
    EXPECT_EQ(deleted.value, json({1, 2}));
    EXPECT_EQ(select("SELECT file FROM files WHERE md5 = $1", {"second"}).value.size(), 1u);
    auto short_of_values = execute("INSERT INTO files (file, md5) VALUES($1, $3)", {"a", "b"});
    // A parameter number beyond the values given is an error, not a null.
    EXPECT_EQ(short_of_values.error(), "no value for parameter $3");
}

TEST_F(SqlPlugin, RefusesAttach) {
    load();
    const auto other = (app.paths().data / "other.db").string();
    for (const std::string& query :
         {"ATTACH DATABASE '" + other + "' AS other", "SELECT 1; ATTACH '" + other + "' AS other",
          std::string("DETACH DATABASE main")}) {
        auto answer = execute(query);
        EXPECT_FALSE(answer.ok) << query;
        EXPECT_NE(answer.error().find("not authorized"), std::string::npos) << answer.error();
    }
    EXPECT_FALSE(fs::exists(other));
}

// A page that could read or set a tokenizer's native address could crash the launcher or run
// code in it; one that could write the schema could corrupt the index for good.
TEST_F(SqlPlugin, StatementsNeverReachNativeMemoryOrTheRawSchema) {
    load();
    ASSERT_TRUE(execute("INSERT INTO files (file, md5) VALUES('game.exe', 'm')").ok);
    const std::string pointer = "x'4141414141414141'";
    const std::string refused = "not authorized to use function: ";
    const struct {
        std::string query;
        json values;
        std::string error;
    } cases[] = {
        {"SELECT fts3_tokenizer('simple')", json::array(), refused + "fts3_tokenizer"},
        {"SELECT fts3_tokenizer($1)", {"simple"}, refused + "fts3_tokenizer"},
        {"SELECT FTS3_Tokenizer('simple', " + pointer + ")", json::array(),
         refused + "FTS3_Tokenizer"},
        {"SELECT fts3_tokenizer('simple', " + pointer +
             ");CREATE VIRTUAL TABLE t USING fts3(x, tokenize=simple);INSERT INTO t VALUES('boom')",
         json::array(), refused + "fts3_tokenizer"},
        {"PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'x' WHERE name = 'files'",
         json::array(), "table sqlite_master may not be modified"},
    };
    for (const auto& c : cases) EXPECT_EQ(execute(c.query, c.values).error(), c.error) << c.query;
    EXPECT_EQ(select("SELECT fts3_tokenizer($1) AS p", {"simple"}).error(),
              refused + "fts3_tokenizer");
    // Full-text tables with the built-in tokenizer still work, and the index is as it was.
    ASSERT_TRUE(execute("CREATE VIRTUAL TABLE notes USING fts3(x);"
                        "INSERT INTO notes VALUES('a quiet note')")
                    .ok);
    EXPECT_EQ(select("SELECT x FROM notes WHERE x MATCH 'quiet'").value.size(), 1u);
    EXPECT_EQ(select("SELECT file FROM files").value, json::parse(R"([{"file":"game.exe"}])"));
}

TEST_F(SqlPlugin, SelectAnswersEachStorageClass) {
    load();
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so it must come back as
    // the same integer.
    ASSERT_TRUE(execute("CREATE TABLE v (i INTEGER, r REAL, t TEXT, n, b BLOB);"
                        "INSERT INTO v VALUES (9007199254740993, 1.5, 'x', NULL, X'00FF10');"
                        "INSERT INTO v VALUES ($1, $2, $3, $4, $5);",
                        {-3, 0.25, "ü", nullptr, true})
                    .ok);
    auto rows = select("SELECT * FROM v ORDER BY rowid");
    ASSERT_TRUE(rows.ok) << rows.error();
    EXPECT_EQ(rows.value[0],
              json::parse(R"({"i":9007199254740993,"r":1.5,"t":"x","n":null,"b":[0,255,16]})"));
    // Bound values keep their type except true, which is stored as integer 1; a blob is answered
    // as an array of byte values.
    EXPECT_EQ(rows.value[1], json::parse(R"({"i":-3,"r":0.25,"t":"ü","n":null,"b":1})"));
    EXPECT_TRUE(rows.value[0]["i"].is_number_integer());
    // A select with no rows answers an empty array.
    EXPECT_EQ(select("SELECT * FROM v WHERE i = 0").value, json::array());
}

TEST_F(SqlPlugin, ErrorsAreAnsweredAsText) {
    // Before load, and again after close, the database counts as not loaded.
    EXPECT_EQ(execute("SELECT 1").error(), "database sqlite:files.db not loaded");
    load();
    EXPECT_EQ(execute("SELEC 1").error(), "near \"SELEC\": syntax error");
    EXPECT_EQ(select("SELECT * FROM missing").error(), "no such table: missing");
    EXPECT_EQ(
        run("execute", {{"db", kDb}}).error(),
        "invalid args `query` for command `execute`: command execute missing required key query");
    EXPECT_EQ(run("close", {{"db", kDb}}).value, true);
    EXPECT_EQ(select("SELECT 1").error(), "database sqlite:files.db not loaded");
    // An unknown command is answered in the plugin:sql|name form.
    EXPECT_EQ(run("vacuum", json::object()).error(), "Command plugin:sql|vacuum not found");
}

TEST_F(SqlPlugin, ConcurrentCallsOnOneConnection) {
    load();
    std::vector<std::future<Answer>> pending;
    // All 64 inserts are started before any answer is awaited, so several may be in flight on the
    // one connection; each must succeed and every row must land.
    for (int i = 0; i < 64; ++i)
        pending.push_back(start_call(*plugin, app, "execute",
                                     {{"db", kDb},
                                      {"query", "INSERT INTO files (file, md5) VALUES($1, $2)"},
                                      {"values", {"f" + std::to_string(i), "m"}}}));
    for (auto& answer : pending) EXPECT_TRUE(answer.get().ok);
    EXPECT_EQ(select("SELECT count(*) AS n FROM files").value[0]["n"], 64);
}

}  // namespace
}  // namespace quorvane::test
