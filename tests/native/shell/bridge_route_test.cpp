// Where the bridge sends a page's message: refusals, plugin calls and the program's own commands.
#include <gtest/gtest.h>

#include "quorvane/shell/bridge_route.hpp"
#include "quorvane/shell/grants.hpp"

namespace quorvane::shell {
namespace {

using nlohmann::json;

// This run's key; every accepted call text must carry it exactly.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
constexpr const char* kPage = "quorvane://localhost/settings";

PermissionTable table() {
    GrantList grants;
    grants.add("window", {"show"});
    grants.add("image", {"new"});  // granted, but no such set is registered
    grants.add("fs", {"read_dir"});
    grants.add_scoped("fs", "read_dir", 2, {{{"path", "$APPCACHE/**"}}});
    // A set-wide record, which the route lists after the command's scoped records.
    grants.set_global_scope("fs", {{{"path", "**"}}});
    return std::move(grants).table();
}

// The route in one line, so the cases read as a table.
std::string describe(const CallRoute& route) {
    // Each route kind gets its own prefix; plugin routes list every scope's allow records, and own
    // commands show either their JSON args or their byte list.
    if (auto* refusal = std::get_if<RefuseCall>(&route)) return "refused: " + refusal->text;
    if (auto* plugin = std::get_if<CallPlugin>(&route)) {
        json scopes = json::array();
        for (const auto* scope : plugin->scopes) scopes.push_back(scope->allow);
        return "plugin " + plugin->set + " | " + plugin->command + " " + plugin->args.dump() +
               " scopes " + scopes.dump();
    }
    const auto& own = std::get<CallCommand>(route);
    if (auto* bytes = std::get_if<RawBytes>(&own.args))
        return "command " + own.name + " bytes " + json(*bytes).dump();
    return "command " + own.name + " " + std::get<json>(own.args).dump();
}

std::string route_text(std::string_view text, const char* page = kPage,
                       const char* window = "main") {
    // Built once and shared by every case; only window and fs count as registered sets, so image
    // is granted yet not found.
    static const PermissionTable permissions = table();
    auto has_set = [](std::string_view set) { return set == "window" || set == "fs"; };
    return describe(route_call(text, kKey, {page, window}, permissions, has_set));
}

std::string route(const json& message, const char* page = kPage, const char* window = "main") {
    return route_text(message.dump(), page, window);
}

// A message with this run's key; the members of extra are merged over it.
json call(const std::string& name, json extra = json::object()) {
    json message = {{"key", kKey}, {"name", name}};
    message.update(extra);
    return message;
}

// A missing or wrong key, a key or name that is not a string, and any text that is not an object
// all get the same foreign-call text.
TEST(BridgeRoute, MessagesWithoutThisRunsKeyOrANameAreRefused) {
    const std::string foreign = "refused: " + std::string(kForeignCallText);
    for (const json& message : {
             json{{"name", "plugin:window|show"}},
             json{{"key", "another run's key"}, {"name", "plugin:window|show"}},
             json{{"key", 5}, {"name", "plugin:window|show"}},
             json{{"key", nullptr}, {"name", "download_file"}},
             json{{"key", kKey}},
             json{{"key", kKey}, {"name", 7}},
             json::array({kKey, "plugin:window|show"}),
             json("plugin:window|show"),
             json(json::value_t::discarded),
         })
        EXPECT_EQ(route(message), foreign) << message.dump();
}

TEST(BridgeRoute, PluginCallsGoThroughTheTable) {
    struct Case {
        json message;
        const char* page;
        const char* window;
        std::string expected;
    } cases[] = {
        {call("plugin:window|show"), kPage, "main", "plugin window | show {} scopes []"},
        {call("plugin:window|show", {{"args", {{"label", "main"}}}}), "quorvane://localhost",
         "main", R"(plugin window | show {"label":"main"} scopes [])"},
        // Both read_dir grants match: the scoped one's record, then the set's global record.
        {call("plugin:fs|read_dir", {{"args", {{"path", "/x"}}}}), kPage, "main",
         R"(plugin fs | read_dir {"path":"/x"} scopes [[{"path":"$APPCACHE/**"}],[{"path":"**"}]])"},
        {call("plugin:window|show"), kPage, "other",
         "refused: Command plugin:window|show not allowed by ACL"},
        {call("plugin:window|show"), "https://example.com/", "main",
         "refused: Command plugin:window|show not allowed by ACL"},
        {call("plugin:window|show"), "quorvane://localhost.example.com/", "main",
         "refused: Command plugin:window|show not allowed by ACL"},
        {call("plugin:window|show"), "", "main",
         "refused: Command plugin:window|show not allowed by ACL"},
        {call("plugin:window|maximize"), kPage, "main",
         "refused: Command plugin:window|maximize not allowed by ACL"},
        {call("plugin:Window|show"), kPage, "main",
         "refused: Command plugin:Window|show not allowed by ACL"},
        {call("plugin:image|new"), kPage, "main", "refused: Command plugin:image|new not found"},
        {call("plugin:window|show", {{"bytes", {1, 2}}}), kPage, "main",
         "refused: invalid args for command `show`: the IPC call used a bytes payload"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(route(c.message, c.page, c.window), c.expected)
            << c.message.dump() << " from " << c.page;
}

TEST(BridgeRoute, OwnCommandsOnlyFromOwnPagesAndWhateverTheTableHolds) {
    struct Case {
        json message;
        const char* page;
        std::string expected;
    } cases[] = {
        {call("download_file", {{"args", {{"url", "u"}}}}), kPage,
         R"(command download_file {"url":"u"})"},
        {call("no_such_command"), kPage, "command no_such_command {}"},
        {call("unpack_archive", {{"bytes", json::array({1, 2, 255, 256, -1, "x"})}}), kPage,
         "command unpack_archive bytes [1,2,255,0,0,0]"},
        {call("unpack_archive", {{"bytes", "not a list"}}), kPage,
         "command unpack_archive bytes []"},
        {call("download_file"), "https://example.com/",
         "refused: Command download_file not allowed by ACL"},
        {call("download_file"), "quorvane://localhostx/",
         "refused: Command download_file not allowed by ACL"},
    };
    // Own commands are not checked against the table: an unknown name still routes. A bytes array
    // keeps entries from 0 to 255, and any other entry becomes 0, so [1,2,255,256,-1,"x"] gives
    // [1,2,255,0,0,0]; bytes that is not an array becomes empty.
    for (const auto& c : cases)
        EXPECT_EQ(route(c.message, c.page), c.expected) << c.message.dump() << " from " << c.page;
}

// `levels` arrays, one inside the other.
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// A call text of this run: `name`, then `rest` verbatim (members after a comma).
std::string call_text(const std::string& name, const std::string& rest) {
    // Built as text rather than with json, so the nesting can go past what the parser accepts.
    return R"({"key":")" + std::string(kKey) + R"(","name":")" + name + "\"" + rest + "}";
}

// The call object and args count as two levels, so 254 arrays inside reach exactly 256, and 255
// are refused. The error names the first member whose value nests too deep, or no member when args
// itself or another top-level member does.
TEST(BridgeRoute, ACallTextNestedBeyondTheBoundIsRefusedUnread) {
    const std::string deeper = ": the call nests deeper than 256 levels";
    // Brackets in strings count for nothing, after an escaped quote or an escaped backslash too.
    const std::string strings = R"("b":"\")" + std::string(300, '[') + R"(\"","c":"\\","d":")" +
                                std::string(300, '{') + "\"";
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        // The call, `args` and 254 arrays: 256 levels.
        {call_text("plugin:window|show", R"(,"args":{"label":)" + nested(254) + "}"),
         R"(plugin window | show {"label":)" + nested(254) + "} scopes []"},
        {call_text("plugin:window|show", R"(,"args":{"a":)" + nested(254) + "," + strings + "}"),
         R"(plugin window | show {"a":)" + nested(254) + "," + strings + "} scopes []"},
        {call_text("plugin:window|show", R"(,"args":{"label":)" + nested(255) + "}"),
         "refused: invalid args `label` for command `show`" + deeper},
        {call_text("plugin:window|show", R"(,"args":{"label":"main","title":)" + nested(100000) +
                                             R"(,"x":)" + nested(300) + "}"),
         "refused: invalid args `title` for command `show`" + deeper},
        {call_text("plugin:window|show", R"(,"args":)" + nested(100000)),
         "refused: invalid args for command `show`" + deeper},
        {R"({"extra":)" + nested(100000) + R"(,"key":")" + std::string(kKey) +
             R"(","name":"plugin:window|show","args":{}})",
         "refused: invalid args for command `show`" + deeper},
        {call_text("download_file",
                   R"(,"args":{"tempPath":"t","url":{"u":)" + nested(100000) + "}}"),
         "refused: invalid args `url` for command `download_file`" + deeper},
        {R"({"key":"another run's key","name":"download_file","args":)" + nested(100000) + "}",
         "refused: " + std::string(kForeignCallText)},
        {R"({"key":")" + std::string(kKey) + R"(","name":)" + nested(100000) + "}",
         "refused: " + std::string(kForeignCallText)},
        {call_text("download_file", R"(,"args":)" + nested(100000) + "]"),
         "refused: " + std::string(kForeignCallText)},
    };
    // Deep nesting does not hide the other refusals: a wrong key, a name that is not a string, or
    // a text left malformed by a stray bracket gets the foreign-call text instead.
    for (const auto& c : cases) EXPECT_EQ(route_text(c.text), c.expected) << c.text.substr(0, 200);
}

}  // namespace
}  // namespace quorvane::shell
