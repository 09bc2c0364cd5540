// The sets that compute answers without touching files: path, os, app, process.
#include <stdlib.h>
#include <sys/utsname.h>

#include <gtest/gtest.h>

#include "quorvane/plugins/plugins.hpp"
#include "test_app.hpp"

namespace quorvane::test {
namespace {

// Each row sends one command with its JSON args through `call` and checks both the ok flag and the
// value, so a rejection is matched by its exact message. For example, join of "a" and "/b" expects
// "a/b" because a later absolute part does not restart the join, while resolve of "/cache/x",
// "/cache" and "temp.7z" restarts at "/cache" and gives "/cache/temp.7z".
TEST(PathPlugin, PathArithmetic) {
    FakeApp app;
    auto plugin = plugins::make_path_plugin();
    // Relative resolve rows land under the working folder, so that expectation is built at run
    // time: "sub", "..", "f" collapses to cwd + "/f".
    const auto cwd = fs::current_path().string();
    const struct {
        const char* command;
        json args;
        json expected;  // a string for a rejection is marked with ok = false
        // Defaults to true, so only the rejection rows need a fourth field.
        bool ok = true;
    } cases[] = {
        {"join", {{"paths", {"/game", "data/a.pak"}}}, "/game/data/a.pak"},
        {"join", {{"paths", {"/game/", "", "sub/", "../x"}}}, "/game/x"},
        {"join", {{"paths", {"a", "/b"}}}, "a/b"},
        {"join", {{"paths", json::array()}}, "."},
        {"normalize", {{"path", "/a/./b//c/../d/"}}, "/a/b/d"},
        {"normalize", {{"path", "a/.."}}, "."},
        {"normalize", {{"path", "../x"}}, "../x"},
        {"resolve", {{"paths", {"/cache/x", "/cache", "temp.7z"}}}, "/cache/temp.7z"},
        {"resolve", {{"paths", {"sub", "..", "f"}}}, cwd + "/f"},
        {"basename", {{"path", "/game/Quorvane.exe"}}, "Quorvane.exe"},
        {"basename", {{"path", "/game/archive.7z/"}, {"ext", ".7z"}}, "archive"},
        {"basename", {{"path", "/"}}, "path has no basename: /", false},
        {"dirname", {{"path", "/game/data/a.pak"}}, "/game/data"},
        {"dirname", {{"path", "/game"}}, "/"},
        {"dirname", {{"path", "file"}}, "."},
        {"dirname", {{"path", "/"}}, "path has no parent: /", false},
        {"extname", {{"path", "/game/a.tar.gz"}}, "gz"},
        {"extname", {{"path", "/game/README"}}, "path has no extension: /game/README", false},
        {"is_absolute", {{"path", "/game"}}, true},
        {"is_absolute", {{"path", "game"}}, false},
        {"join",
         {{"paths", "/a"}},
         "invalid args `paths` for command `join`: invalid type: string \"/a\", expected a "
         "sequence",
         false},
    };
    for (const auto& c : cases) {
        auto answer = call(*plugin, app, c.command, c.args);
        // The command and its dumped args go into the failure message, so a failing row can be
        // told apart from the others in the loop.
        EXPECT_EQ(answer.ok, c.ok) << c.command << " " << c.args.dump();
        EXPECT_EQ(answer.value, c.expected) << c.command << " " << c.args.dump();
    }
}

// Each numeric code is checked only against the folder the table pairs it with in FakeApp's paths,
// and an optional "path" is appended, as cache / "files.db" shows.
TEST(PathPlugin, ResolvesTheApplicationFolders) {
    FakeApp app;
    auto plugin = plugins::make_path_plugin();
    const auto& paths = app.paths();
    const struct {
        json args;
        fs::path expected;
    } cases[] = {
        {{{"directory", 11}}, paths.resource},
        {{{"directory", 16}}, paths.cache},
        {{{"directory", 16}, {"path", "files.db"}}, paths.cache / "files.db"},
        {{{"directory", 14}}, paths.data},
        {{{"directory", 15}}, paths.data},
        {{{"directory", 13}}, paths.config},
        {{{"directory", 17}}, paths.data / "logs"},
        {{{"directory", 2}}, paths.cache.parent_path()},
        {{{"directory", 21}}, paths.home},
    };
    for (const auto& c : cases) {
        auto answer = call(*plugin, app, "resolve_directory", c.args);
        EXPECT_EQ(answer.value, c.expected.string()) << c.args.dump();
    }
    // An unknown code and a code sent as a string are both rejected, each with its own exact
    // message; the second comes from argument type checking.
    EXPECT_EQ(call(*plugin, app, "resolve_directory", {{"directory", 99}}).error(),
              "unknown base directory 99");
    EXPECT_EQ(call(*plugin, app, "resolve_directory", {{"directory", "11"}}).error(),
              "invalid args `directory` for command `resolve_directory`: invalid type: string "
              "\"11\", expected an "
              "integer");
}

// The expected arch and version are read from uname on the host rather than fixed, so these rows
// hold on any Linux machine; uname must succeed first.
TEST(OsPlugin, AnswersLinuxValues) {
    FakeApp app;
    auto plugin = plugins::make_os_plugin();
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(call(*plugin, app, "platform", json::object()).value, "linux");
    EXPECT_EQ(call(*plugin, app, "family", json::object()).value, "unix");
    EXPECT_EQ(call(*plugin, app, "os_type", json::object()).value, "linux");
    EXPECT_EQ(call(*plugin, app, "exe_extension", json::object()).value, "");
    EXPECT_EQ(call(*plugin, app, "arch", json::object()).value, names.machine);
    EXPECT_EQ(call(*plugin, app, "version", json::object()).value, names.release);

    // The rows expect a non-empty LC_ALL to win over LANG, so "tt_RU@iqtelif" gives "tt-RU"
    // despite en_US. An empty LC_ALL falls through to LANG, with ".UTF-8" dropped and "_" turned
    // into "-". "C", or nothing at all, answers null.
    const struct {
        const char* lc_all;
        const char* lang;
        json expected;
    } locales[] = {{"", "de_DE.UTF-8", "de-DE"},
                   {"tt_RU@iqtelif", "en_US.UTF-8", "tt-RU"},
                   {"C", "fr_FR", nullptr},
                   {"", "", nullptr}};
    for (const auto& c : locales) {
        // The third argument 1 overwrites any value, and LC_MESSAGES is removed so only these two
        // variables decide each answer.
        setenv("LC_ALL", c.lc_all, 1);
        unsetenv("LC_MESSAGES");
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(call(*plugin, app, "locale", json::object()).value, c.expected)
            << c.lc_all << c.lang;
    }
}

TEST(AppPlugin, AnswersTheIdentity) {
    FakeApp app;
    auto plugin = plugins::make_app_plugin();
    EXPECT_EQ(call(*plugin, app, "version", json::object()).value, "2.1.0");
    EXPECT_EQ(call(*plugin, app, "name", json::object()).value, "Quorvane-Launcher");
    auto webview = call(*plugin, app, "webview_version", json::object());
    ASSERT_TRUE(webview.ok);
    // The webview version depends on the host, so it is only checked to be a string containing a
    // dot.
    EXPECT_NE(webview.value.get<std::string>().find('.'), std::string::npos);
}

// Order matters: the rejected exit with the string "0" must leave exit_code unset, and this is
// checked before the valid call records 3 through FakeApp.
TEST(ProcessPlugin, ExitAnswersThenEnds) {
    FakeApp app;
    auto plugin = plugins::make_process_plugin();
    EXPECT_EQ(
        call(*plugin, app, "exit", {{"code", "0"}}).error(),
        "invalid args `code` for command `exit`: invalid type: string \"0\", expected an integer");
    EXPECT_FALSE(app.exit_code);
    EXPECT_EQ(call(*plugin, app, "restart", json::object()).error(), "restart is not supported");
    auto answer = call(*plugin, app, "exit", {{"code", 3}});
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(app.exit_code, 3);
}

}  // namespace
}  // namespace quorvane::test
