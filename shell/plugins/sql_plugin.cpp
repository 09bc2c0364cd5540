// The game-file index database of the pages: one SQLite file in the data folder.
#include <sys/stat.h>

#include <charconv>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include <sqlite3.h>

#include "command_set.hpp"
#include "quorvane/plugins/confine.hpp"
#include "quorvane/plugins/plugins.hpp"

namespace quorvane::plugins {
namespace fs = std::filesystem;

namespace {

// Connection texts must start with this prefix; everything after it is taken as a file path.
constexpr std::string_view kScheme = "sqlite:";
// This is the only file name, inside the data folder, that a connection text may resolve to.
constexpr const char* kDatabaseName = "files.db";

struct SqliteClose {
    // `sqlite3_close_v2` defers the real close until every statement on the handle is finalized.
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct SqliteFinalize {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, SqliteFinalize>;

// One open database; calls on it run one at a time.
struct Connection {
    // This lock serialises whole calls on one connection, so statements from two calls never
    // interleave.
    std::mutex lock;
    std::unique_ptr<sqlite3, SqliteClose> db;
};

// The registry's lock guards only the map. Entries are shared, so a call that already holds a
// connection keeps it usable after `close` removes it.
struct Connections {
    std::mutex lock;
    std::map<fs::path, std::shared_ptr<Connection>> open;
};

// A database may not reach other files, nor native memory, through the statements the pages
// send. fts3_tokenizer answers a tokenizer's address, and takes one, when its argument is a bound
// value even with tokenizers turned off on the connection; the pages never call it.
int refuse_outside_reach(void*, int action, const char*, const char* name, const char*,
                         const char*) {
    // Authorisation is asked at prepare time, so an ATTACH or DETACH fails to prepare and the call
    // fails with SQLite's error. Every other action is allowed.
    if (action == SQLITE_ATTACH || action == SQLITE_DETACH) return SQLITE_DENY;
    if (action == SQLITE_FUNCTION && name && sqlite3_stricmp(name, "fts3_tokenizer") == 0)
        return SQLITE_DENY;
    return SQLITE_OK;
}

// The file a connection text names, when it is the one database the pages may open.
Result<fs::path> database_file(AppHandle& app, const std::string& db) {
    // "sqlite:files.db" is relative, so it is joined to the data folder and matches.
    // "sqlite:../x/files.db" normalises to another path and is forbidden. An absolute path equal
    // to the allowed one is accepted. The comparison is lexical, so links are not resolved.
    if (!db.starts_with(kScheme)) return fail("invalid connection url: " + db);
    fs::path path(db.substr(kScheme.size()));
    const fs::path allowed = (app.paths().data / kDatabaseName).lexically_normal();
    if (path.is_relative()) path = app.paths().data / path;
    if (path.lexically_normal() != allowed) return fail(forbidden_text(db));
    // The normalised form is returned so that every accepted spelling, such as "sqlite:./files.db"
    // or the absolute path, maps to one registry key.
    return allowed;
}

// Nothing is opened here; a database must first be loaded. The registry lock is held only for the
// lookup, and a shared copy of the connection is returned.
Result<std::shared_ptr<Connection>> connection_of(Connections& connections, AppHandle& app,
                                                  const PluginCall& call) {
    auto db = string_arg(call, "db");
    if (!db) return Failure{db.error()};
    auto file = database_file(app, db.value());
    if (!file) return Failure{file.error()};
    std::lock_guard guard(connections.lock);
    auto it = connections.open.find(file.value());
    if (it == connections.open.end()) return fail("database " + db.value() + " not loaded");
    return it->second;
}

Result<std::shared_ptr<Connection>> open_database(const fs::path& file) {
    std::error_code ec;
    // Only a folder created here is set to mode 0700; an existing folder keeps its mode.
    if (!fs::exists(file.parent_path(), ec)) {
        fs::create_directories(file.parent_path(), ec);
        if (ec)
            return fail("unable to create " + file.parent_path().string() + ": " +
                        os_error_text(ec.value()));
        ::chmod(file.parent_path().c_str(), 0700);
    }
    sqlite3* raw = nullptr;
    int rc =
        sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The connection owns the handle before `rc` is checked, because SQLite may hand back a handle
    // even when opening fails. Dropping the connection on the failure return closes it.
    auto connection = std::make_shared<Connection>();
    connection->db.reset(raw);
    if (rc != SQLITE_OK) return fail(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    // Defensive: no statement may corrupt the file (writable schema, raw pages, journal off).
    if (sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK ||
        sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr) != SQLITE_OK ||
        sqlite3_set_authorizer(raw, refuse_outside_reach, nullptr) != SQLITE_OK)
        return fail(sqlite3_errmsg(raw));
    // The new connection is not registered here; `load` adds it to the registry.
    return connection;
}

// `$N` takes values[N-1] wherever it appears; any other parameter the value of its position.
Status bind_values(sqlite3* db, sqlite3_stmt* stmt, const json& values) {
    // Parameters are numbered from 1 to `count`, and each is bound from `values`.
    int count = sqlite3_bind_parameter_count(stmt);
    for (int index = 1; index <= count; ++index) {
        std::size_t slot = static_cast<std::size_t>(index - 1);
        const char* name = sqlite3_bind_parameter_name(stmt, index);
        // Anonymous "?" parameters have no name, so a label is made up for error messages and the
        // '$' check.
        std::string label = name ? name : "?" + std::to_string(index);
        if (label.size() > 1 && label[0] == '$') {
            std::size_t number = 0;
            auto [end, error] =
                std::from_chars(label.data() + 1, label.data() + label.size(), number);
            // "$2" takes values[1], while "$0" is sent to values.size() and so always fails below.
            // "$x" is not numeric and keeps its positional slot, as ":name" and "@name" do. In
            // "select $2, ?", the "?" is parameter 2, so it also takes values[1].
            if (error == std::errc() && end == label.data() + label.size())
                slot = number == 0 ? values.size() : number - 1;
        }
        // Fewer values than parameters fail the statement; extra values are ignored.
        if (slot >= values.size()) return fail("no value for parameter " + label);
        const json& value = values[slot];
        int rc = SQLITE_OK;
        switch (value.type()) {
            case json::value_t::null:
                rc = sqlite3_bind_null(stmt, index);
                break;
            case json::value_t::boolean:
                // Booleans are stored as the integers 0 and 1.
                rc = sqlite3_bind_int(stmt, index, value.get<bool>());
                break;
            case json::value_t::number_integer:
                rc = sqlite3_bind_int64(stmt, index, value.get<std::int64_t>());
                break;
            case json::value_t::number_unsigned:
                // Unsigned values above INT64_MAX are stored as doubles and lose precision.
                if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
                    rc = sqlite3_bind_int64(stmt, index, value.get<std::int64_t>());
                else
                    rc = sqlite3_bind_double(stmt, index, value.get<double>());
                break;
            case json::value_t::number_float:
                rc = sqlite3_bind_double(stmt, index, value.get<double>());
                break;
            case json::value_t::string: {
                const auto& text = value.get_ref<const std::string&>();
                // SQLITE_TRANSIENT makes SQLite copy the text, which the default case needs
                // because its `text` dies at the end of the block.
                rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                         SQLITE_UTF8);
                break;
            }
            default: {
                // Arrays, objects and any other JSON type are bound as their serialised JSON text.
                auto text = value.dump();
                rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                         SQLITE_UTF8);
                break;
            }
        }
        if (rc != SQLITE_OK) return fail(sqlite3_errmsg(db));
    }
    return ok();
}

Result<json> values_arg(const PluginCall& call) {
    const json* values = find_arg(call, "values");
    // With no `values`, an empty array is used, so any statement with a parameter fails on its
    // first parameter.
    if (!values) return json::array();
    if (!values->is_array())
        return invalid_args(call, "values", invalid_type(*values, "a sequence"));
    return *values;
}

// The loaded database, the statement text and its values of an execute or select call.
struct QueryArgs {
    std::shared_ptr<Connection> connection;
    std::string query;
    json values;
};

Result<QueryArgs> query_args(Connections& connections, AppHandle& app, const PluginCall& call) {
    auto connection = connection_of(connections, app, call);
    if (!connection) return Failure{connection.error()};
    auto query = string_arg(call, "query");
    if (!query) return Failure{query.error()};
    auto values = values_arg(call);
    if (!values) return Failure{values.error()};
    return QueryArgs{std::move(connection).value(), std::move(query).value(),
                     std::move(values).value()};
}

// Text goes through `valid_utf8`, a blob becomes an array of bytes, and NULL or any other type
// becomes null.
json column_value(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            return sqlite3_column_int64(stmt, column);
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt, column);
        case SQLITE_TEXT: {
            auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            return valid_utf8({text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))});
        }
        case SQLITE_BLOB: {
            auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
            return json(std::vector<std::uint8_t>(data, data + sqlite3_column_bytes(stmt, column)));
        }
        default:
            return nullptr;
    }
}

// The statements of `query` one after another; `each` runs every prepared statement to its end.
template <typename Each>
Status for_each_statement(sqlite3* db, const std::string& query, Each&& each, bool first_only) {
    // `tail` points just past the statement that was prepared, so each pass starts at the next
    // one. A prepare or step failure stops the loop, and statements that already ran are not
    // undone here. Every statement binds from the start of the same `values`.
    const char* rest = query.c_str();
    const char* end = rest + query.size();
    while (rest < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db, rest, static_cast<int>(end - rest), &raw, &tail) != SQLITE_OK)
            return fail(sqlite3_errmsg(db));
        Statement stmt(raw);
        rest = tail;
        if (!stmt) continue;  // white space or a comment
        auto done = each(stmt.get());
        // With `first_only`, the loop stops after the first real statement, and the rest of the
        // text is never prepared.
        if (!done || first_only) return done;
    }
    return ok();
}

class SqlState {
  public:
    // Loading twice keeps the existing connection. The registry lock is held across the open, so
    // two concurrent loads cannot open the file twice. The answer is the connection text exactly
    // as given.
    Result<json> load(AppHandle& app, const PluginCall& call) {
        auto db = string_arg(call, "db");
        if (!db) return Failure{db.error()};
        auto file = database_file(app, db.value());
        if (!file) return Failure{file.error()};
        std::lock_guard guard(connections_.lock);
        if (!connections_.open.contains(file.value())) {
            auto opened = open_database(file.value());
            if (!opened) return Failure{opened.error()};
            connections_.open.emplace(file.value(), std::move(opened).value());
        }
        return json(db.value());
    }

    Result<json> execute(AppHandle& app, const PluginCall& call) {
        auto args = query_args(connections_, app, call);
        if (!args) return Failure{args.error()};
        auto& [connection, query, values] = args.value();
        // Only the connection's lock is held, so loads and closes through the registry can proceed
        // while this call runs.
        std::lock_guard guard(connection->lock);
        sqlite3* db = connection->db.get();
        // Counted over the whole text, so each statement's rows count once.
        const auto changes_before = sqlite3_total_changes64(db);
        auto run = for_each_statement(
            db, query,
            [&](sqlite3_stmt* stmt) -> Status {
                if (auto bound = bind_values(db, stmt, values); !bound) return bound;
                int rc;
                // Rows produced by `execute` are stepped through and discarded.
                while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
                }
                if (rc != SQLITE_DONE) return fail(sqlite3_errmsg(db));
                return ok();
            },
            false);
        if (!run) return Failure{run.error()};
        // The answer is [rows changed, last insert rowid]. The rowid is connection-wide, so if
        // this call inserted nothing it reports an earlier insert on the same connection.
        return json::array(
            {sqlite3_total_changes64(db) - changes_before, sqlite3_last_insert_rowid(db)});
    }

    Result<json> select(AppHandle& app, const PluginCall& call) {
        auto args = query_args(connections_, app, call);
        if (!args) return Failure{args.error()};
        auto& [connection, query, values] = args.value();
        std::lock_guard guard(connection->lock);
        sqlite3* db = connection->db.get();
        json rows = json::array();
        auto run = for_each_statement(
            db, query,
            [&](sqlite3_stmt* stmt) -> Status {
                if (auto bound = bind_values(db, stmt, values); !bound) return bound;
                int columns = sqlite3_column_count(stmt);
                int rc;
                while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
                    json row = json::object();
                    for (int c = 0; c < columns; ++c)
                        row[sqlite3_column_name(stmt, c)] = column_value(stmt, c);
                    rows.push_back(std::move(row));
                }
                if (rc != SQLITE_DONE) return fail(sqlite3_errmsg(db));
                return ok();
            },
            true);
        if (!run) return Failure{run.error()};
        return rows;
    }

    Result<json> close(AppHandle& app, const PluginCall& call) {
        auto db = optional_string_arg(call, "db");
        if (!db) return Failure{db.error()};
        std::lock_guard guard(connections_.lock);
        // With no `db` argument, every registered connection is dropped.
        if (!db.value()) {
            connections_.open.clear();
            return json(true);
        }
        auto file = database_file(app, *db.value());
        if (!file) return Failure{file.error()};
        // Closing only removes the registry entry; a database that is not loaded fails, and
        // success always answers true.
        if (connections_.open.erase(file.value()) == 0)
            return fail("database " + *db.value() + " not loaded");
        return json(true);
    }

    void close_all() {
        std::lock_guard guard(connections_.lock);
        connections_.open.clear();
    }

  private:
    Connections connections_;
};

class SqlPlugin : public CommandSet {
  public:
    // The state is shared by the plugin and every command closure.
    explicit SqlPlugin(std::shared_ptr<SqlState> state)
        : CommandSet("sql", commands(state)), state_(std::move(state)) {}

    // A connection in use by a running call closes when that call lets go of it.
    void on_exit(AppHandle&) override { state_->close_all(); }

  private:
    static std::map<std::string, Command, std::less<>> commands(
        const std::shared_ptr<SqlState>& state) {
        // Each command captures its own share of the state, so the state lives while any command
        // still exists. All four commands run on the pool.
        auto bind = [state](auto method) {
            return Command{Runs::on_pool, [state, method](AppHandle& app, const PluginCall& call) {
                               return ((*state).*method)(app, call);
                           }};
        };
        return {{"load", bind(&SqlState::load)},
                {"execute", bind(&SqlState::execute)},
                {"select", bind(&SqlState::select)},
                {"close", bind(&SqlState::close)}};
    }

    std::shared_ptr<SqlState> state_;
};

}  // namespace

std::unique_ptr<shell::Plugin> make_sql_plugin() {
    return std::make_unique<SqlPlugin>(std::make_shared<SqlState>());
}

}  // namespace quorvane::plugins
