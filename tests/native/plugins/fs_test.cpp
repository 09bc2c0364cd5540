/*
 * Tests the file-system plugin by calling its commands by name with JSON arguments and a list of
 * scope records, then checking the answer's ok flag, value or error text. The cases cover
 * confinement to the application's resource, cache and data folders, and refusal to change the
 * launcher's programs and the data folder. They also cover how links are treated, scope allow and
 * deny records, operating system error texts, a rename race against reads and writes, and argument
 * errors. Each test gets a fresh FakeApp and plugin.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "quorvane/plugins/plugins.hpp"
#include "test_app.hpp"

namespace quorvane::test {
namespace {

using shell::CommandScope;

// An allow record of path "**" with no deny record. It is the default for run, so only the
// plugin's own folder rules decide.
const CommandScope kAnyPath{{json{{"path", "**"}}}, {}};

class FsPlugin : public ::testing::Test {
  protected:
    // Passing an empty scope list stands for a command with no scope record.
    Answer run(const std::string& command, json args,
               std::vector<const CommandScope*> scopes = {&kAnyPath}) {
        return call(*plugin, app, command, std::move(args), std::move(scopes));
    }

    FakeApp app;
    std::unique_ptr<shell::Plugin> plugin = plugins::make_fs_plugin();
};

// Each path here must be refused both by exists and by a recursive remove, with an error naming
// the path as given.
TEST_F(FsPlugin, RefusesPathsOutsideTheApplicationFolders) {
    const auto& paths = app.paths();
    fs::create_directories(app.root() / "elsewhere");
    write_file(app.root() / "elsewhere/secret", "x");
    fs::create_directory_symlink(app.root() / "elsewhere", paths.data / "link");
    fs::create_directory_symlink(app.root() / "elsewhere", paths.cache / "folder-link");
    fs::create_symlink(app.root() / "elsewhere/secret", paths.cache / "file-link");
    // Besides plain outside paths, the list holds a .. that climbs out, a link inside data that
    // leads out, and that link itself. It also holds a sibling whose name only starts with the
    // data folder's, and a relative path with no base folder.
    const std::string refused[] = {
        "/etc/passwd",
        (app.root() / "elsewhere/secret").string(),
        (paths.data / "../../elsewhere/secret").string(),
        (paths.resource / "..").string(),
        (paths.data / "link/secret").string(),
        (paths.data / "link").string(),
        (paths.cache / "folder-link/secret").string(),
        paths.data.string() + "-sibling/x",
        "relative/without/base",
    };
    for (const auto& path : refused) {
        auto answer = run("exists", {{"path", path}});
        EXPECT_FALSE(answer.ok) << path;
        EXPECT_EQ(answer.error(), "forbidden path: " + path);
        EXPECT_FALSE(run("remove", {{"path", path}, {"options", {{"recursive", true}}}}).ok)
            << path;
    }
    // Reads follow a link; a link that leads out is refused even where the link itself lies.
    EXPECT_EQ(run("read_file", {{"path", (paths.cache / "file-link").string()}}).error(),
              "forbidden path: " + (paths.cache / "file-link").string());
    // The secret file survived every refused remove.
    EXPECT_TRUE(fs::exists(app.root() / "elsewhere/secret"));
}

// The launcher's own programs and the data folder are out of reach of every changing command,
// whichever way a path names them; reads stay as they were.
TEST_F(FsPlugin, NeverChangesTheLaunchersOwnFilesNorTheDataFolder) {
    const auto& paths = app.paths();
    // The resource folder serves as the game folder here.
    const auto game = paths.resource;
    fs::create_directories(game / "bin");
    fs::create_directories(paths.data / "webview");
    // Each of these files must keep its text after every refused command.
    const std::map<fs::path, std::string> originals = {
        {game / "launcher", "launcher program"},
        {game / "updater", "updater program"},
        {game / "bin/hpatch", "patch tool"},
        {paths.data / "files.db", "index"},
        {paths.data / "webview/store", "pages' storage"}};
    for (const auto& [file, text] : originals) write_file(file, text);
    write_file(paths.cache / "payload", "page's program");
    fs::create_directory_symlink(game / "bin", game / "tools");           // a link into bin/
    fs::create_symlink(game / "bin/planted", game / "dangling");          // leads to nothing yet
    fs::create_directory_symlink(paths.data, paths.cache / "data-link");  // a link into data

    auto p = [](const fs::path& path) { return path.string(); };
    auto write = [&](const fs::path& path) { return json{{"path", p(path)}, {"data", "x"}}; };
    auto rename = [&](const fs::path& from, const fs::path& to) {
        return json{{"oldPath", p(from)}, {"newPath", p(to)}};
    };
    const json recursive = {{"recursive", true}};
    // Refused cases include a new file inside bin/, a path whose .. lands on updater, entries
    // reached through a link into bin/ or into data, a dangling link whose target would land in
    // bin/, and a relative name under base directory 14. They also include removing or renaming
    // any folder that holds a protected file. Renames are refused whether the protected path is
    // the source or the target.
    const struct {
        const char* command;
        json args;
        std::string named;  // the path the refusal names
    } refused[] = {
        {"write_file", write(game / "bin/hpatch"), p(game / "bin/hpatch")},
        {"write_file", write(game / "bin/new-tool"), p(game / "bin/new-tool")},
        {"write_file", write(game / "launcher"), p(game / "launcher")},
        {"write_file", write(game / "data/../updater"), p(game / "data/../updater")},
        {"write_file", write(game / "tools/hpatch"), p(game / "tools/hpatch")},
        {"write_file", write(game / "dangling"), p(game / "dangling")},
        {"write_file", write(paths.data / "files.db"), p(paths.data / "files.db")},
        {"write_file", write(paths.cache / "data-link/webview/store"),
         p(paths.cache / "data-link/webview/store")},
        {"write_file",
         {{"path", "files.db"}, {"data", "x"}, {"options", {{"baseDir", 14}}}},
         "files.db"},
        {"mkdir", {{"path", p(game / "bin/sub")}, {"options", recursive}}, p(game / "bin/sub")},
        {"mkdir", {{"path", p(paths.data / "new")}}, p(paths.data / "new")},
        {"remove", {{"path", p(game / "launcher")}}, p(game / "launcher")},
        {"remove", {{"path", p(game / "bin")}, {"options", recursive}}, p(game / "bin")},
        {"remove", {{"path", p(game / "tools/hpatch")}}, p(game / "tools/hpatch")},
        {"remove", {{"path", p(game)}, {"options", recursive}}, p(game)},
        {"remove", {{"path", p(paths.data / "files.db")}}, p(paths.data / "files.db")},
        {"remove", {{"path", p(paths.data)}, {"options", recursive}}, p(paths.data)},
        {"rename", rename(paths.cache / "payload", game / "bin/hpatch"), p(game / "bin/hpatch")},
        {"rename", rename(paths.cache / "payload", game / "updater"), p(game / "updater")},
        {"rename", rename(game / "bin", game / "old-bin"), p(game / "bin")},
        {"rename", rename(game / "launcher", paths.cache / "l"), p(game / "launcher")},
        {"rename", rename(paths.cache / "payload", paths.data / "files.db"),
         p(paths.data / "files.db")},
        {"rename", rename(paths.data / "webview", paths.cache / "w"), p(paths.data / "webview")},
    };
    // The refusal names the path as the call gave it, not as resolved: game/data/../updater is
    // reported with its .. kept.
    for (const auto& c : refused)
        EXPECT_EQ(run(c.command, c.args).error(), "forbidden path: " + c.named)
            << c.command << " " << c.args.dump();
    for (const auto& [file, text] : originals) EXPECT_EQ(read_file(file), text) << file;
    // symlink_status is used so that even a dangling link left behind would count.
    EXPECT_FALSE(fs::exists(fs::symlink_status(game / "bin/new-tool")));
    // The write to the dangling link did not create its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(game / "bin/planted")));
    EXPECT_FALSE(fs::exists(game / "bin/sub"));
    EXPECT_FALSE(fs::exists(paths.data / "new"));
    // The refused renames left the payload where it was.
    EXPECT_EQ(read_file(paths.cache / "payload"), "page's program");

    // What the pages read, and game files whose names merely resemble the programs, stay open.
    EXPECT_EQ(run("read_text_file", {{"path", p(game / "bin/hpatch")}}).value, "patch tool");
    EXPECT_EQ(run("exists", {{"path", p(paths.data / "files.db")}}).value, true);
    EXPECT_TRUE(run("read_dir", {{"path", p(game)}}).ok);
    // data/bin/level shows that only the bin folder at the top of the game folder is protected,
    // not every folder of that name.
    for (const auto& name : {"binary.pak", "bin.txt", "launcher.cfg", "data/bin/level"}) {
        fs::create_directories((game / name).parent_path());
        auto answer = run("write_file", {{"path", p(game / name)}, {"data", "game"}});
        EXPECT_TRUE(answer.ok) << name << ": " << answer.error();
        EXPECT_TRUE(run("remove", {{"path", p(game / name)}}).ok) << name;
    }
    // A link to bin/ is an entry of the game folder: removing it leaves bin/ as it was.
    ASSERT_TRUE(run("remove", {{"path", p(game / "tools")}}).ok);
    EXPECT_EQ(read_file(game / "bin/hpatch"), "patch tool");
}

// The three folders themselves count as inside. So does a .. after a folder that doesn't exist,
// and a path that doesn't exist yet.
TEST_F(FsPlugin, AdmitsTheThreeFoldersAndBaseDirectories) {
    const auto& paths = app.paths();
    write_file(paths.data / "files.db", "");
    for (const auto& path : {paths.resource, paths.cache, paths.data / "files.db",
                             paths.cache / "sub/../files.db", paths.resource / "not-yet/deeper"}) {
        auto answer = run("exists", {{"path", path.string()}});
        EXPECT_TRUE(answer.ok) << path << " " << answer.error();
    }
    // 14: the application data folder.
    auto answer = run("exists", {{"path", "files.db"}, {"options", {{"baseDir", 14}}}});
    ASSERT_TRUE(answer.ok) << answer.error();
    // The value is the boolean found, true here since files.db was written above.
    EXPECT_EQ(answer.value, true);
}

TEST_F(FsPlugin, ScopeRecordsNarrowAccess) {
    const auto file = (app.paths().cache / "temp.7z").string();
    const CommandScope cache_only{{json{{"path", app.paths().cache.string() + "/**"}}}, {}};
    const CommandScope deny_archives{{json("**")}, {json{{"path", "**/*.7z"}}}};
    const struct {
        const char* what;
        std::vector<const CommandScope*> scopes;
        std::string path;
        bool allowed;
    } cases[] = {
        {"no record", {}, file, false},
        {"bare glob", {&deny_archives}, (app.paths().cache / "x.txt").string(), true},
        {"deny wins", {&kAnyPath, &deny_archives}, file, false},
        {"allow by folder", {&cache_only}, file, true},
        {"outside the allowed glob", {&cache_only}, (app.paths().data / "x").string(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run("exists", {{"path", c.path}}, c.scopes).ok, c.allowed) << c.what;
}

// Each entry reports three kinds. A link is reported as a link only, not as the file it leads to.
TEST_F(FsPlugin, ReadDirReportsEntryKinds) {
    const auto dir = app.paths().resource;
    write_file(dir / "a.txt", "a");
    fs::create_directory(dir / "sub");
    fs::create_symlink(dir / "a.txt", dir / "link");
    auto answer = run("read_dir", {{"path", dir.string()}});
    ASSERT_TRUE(answer.ok) << answer.error();
    std::map<std::string, json> by_name;
    // Entries are keyed by name, so the order read_dir returns is not relied on.
    for (auto& entry : answer.value) by_name[entry.at("name")] = entry;
    ASSERT_EQ(by_name.size(), 3u);
    auto kinds = [&](const char* name) {
        const auto& e = by_name.at(name);
        return std::tuple(e.at("isDirectory").get<bool>(), e.at("isFile").get<bool>(),
                          e.at("isSymlink").get<bool>());
    };
    EXPECT_EQ(kinds("a.txt"), std::tuple(false, true, false));
    EXPECT_EQ(kinds("sub"), std::tuple(true, false, false));
    EXPECT_EQ(kinds("link"), std::tuple(false, false, true));

    auto missing = run("read_dir", {{"path", (dir / "missing").string()}});
    EXPECT_FALSE(missing.ok);
    // An operating system failure ends with the error number in parentheses; 2 is a missing entry.
    EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
}

TEST_F(FsPlugin, RemoveFilesAndFolders) {
    const auto dir = app.paths().cache;
    // Each case makes its own target in the cache, case0 to case4, then removes it with the given
    // options.
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
        json options;
        bool removed;
        std::string error;  // part of the rejection
    } cases[] = {
        {"file", [](const fs::path& p) { write_file(p, "x"); }, nullptr, true, ""},
        {"empty folder", [](const fs::path& p) { fs::create_directory(p); }, nullptr, true, ""},
        {"full folder",
         [](const fs::path& p) { fs::create_directories(p / "a/b"); },
         {{"recursive", false}},
         false,
         "Directory not empty (os error 39)"},
        {"full folder, recursive",
         [](const fs::path& p) {
             fs::create_directories(p / "a/b");
             write_file(p / "a/b/c", "x");
         },
         {{"recursive", true}},
         true,
         ""},
        {"missing", [](const fs::path&) {}, nullptr, false,
         "No such file or directory (os error 2)"},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto target = dir / ("case" + std::to_string(n++));
        c.make(target);
        json args = {{"path", target.string()}};
        // A null options field is left out of the call, so the command's defaults apply.
        if (!c.options.is_null()) args["options"] = c.options;
        auto answer = run("remove", args);
        EXPECT_EQ(answer.ok, c.removed) << c.what << ": " << answer.error();
        if (!c.error.empty()) {
            EXPECT_NE(answer.error().find(c.error), std::string::npos) << answer.error();
        }
        if (c.removed) {
            EXPECT_FALSE(fs::exists(target)) << c.what;
        }
    }
    // The refused non-recursive remove of case2 deleted nothing, not even the inner empty folder.
    EXPECT_TRUE(fs::exists(dir / "case2/a/b"));
}

// The staging clean-up removes a planted link, wherever it points, and never what it points to.
TEST_F(FsPlugin, RemoveTakesALinkNotItsTarget) {
    const auto game = app.paths().resource;
    const auto outside = app.root() / "outside";
    fs::create_directories(outside / "sub");
    write_file(outside / "sub/file", "keep");
    write_file(game / "target", "keep");
    fs::create_directory_symlink(outside, game / ".quorvane-staging");
    fs::create_symlink(outside / "sub/file", game / "file-link");
    fs::create_symlink(game / "target", game / "inner-link");
    fs::create_symlink(app.root() / "nothing", game / "dangling");
    fs::create_directory_symlink(outside, app.paths().cache / "out");
    // Each link is removed as itself, even with recursive set, whether it leads outside, inside,
    // to a file or nowhere.
    for (const auto& link : {".quorvane-staging", "file-link", "inner-link", "dangling"}) {
        auto answer =
            run("remove", {{"path", (game / link).string()}, {"options", {{"recursive", true}}}});
        EXPECT_TRUE(answer.ok) << link << ": " << answer.error();
        EXPECT_FALSE(fs::exists(fs::symlink_status(game / link))) << link;
    }
    // Neither the outside file nor the inside target was touched.
    EXPECT_EQ(read_file(outside / "sub/file"), "keep");
    EXPECT_EQ(read_file(game / "target"), "keep");
    // Through a linked folder the entry lies outside: refused.
    const auto through = (app.paths().cache / "out/sub/file").string();
    EXPECT_EQ(run("remove", {{"path", through}}).error(), "forbidden path: " + through);
    EXPECT_EQ(read_file(outside / "sub/file"), "keep");
}

// A checked path is used through what the check opened: while a page swaps a folder for a link
// that leads out (with the set's own rename), writes and reads of a file in that folder never
// reach through the link, however the calls interleave.
TEST_F(FsPlugin, AFolderSwappedForALinkIsNeverWrittenOrReadThrough) {
    app.tasks_inline = true;
    const auto cache = app.paths().cache;
    const auto outside = app.root() / "outside";
    write_file(outside / "f", "the player's own file");
    fs::create_directories(cache / "d");
    fs::create_directory_symlink(outside, cache / "link");
    auto p = [](const fs::path& path) { return path.string(); };
    // Many rounds widen the chance that a check and its use fall on either side of a swap.
    constexpr int kTries = 3000;

    std::atomic<bool> done = false;
    std::thread swapper([&] {
        auto rename = [&](const char* from, const char* to) {
            run("rename", {{"oldPath", p(cache / from)}, {"newPath", p(cache / to)}});
        };
        // One round swaps the folder d for the link to outside and back. d goes to held, the link
        // takes d's name, then both return.
        for (int i = 0; i < kTries && !done; ++i) {
            rename("d", "held");
            rename("link", "d");
            rename("d", "link");
            rename("held", "d");
        }
    });
    int leaked = 0;
    for (int i = 0; i < kTries; ++i) {
        run("write_file", {{"path", p(cache / "d/f")}, {"data", "page's text"}});
        auto read = run("read_text_file", {{"path", p(cache / "d/f")}});
        // A read that returns the outside file's text was read through the link.
        leaked += read.ok && read.value == "the player's own file";
    }
    done = true;
    swapper.join();
    // The outside file kept its text, and outside still holds exactly one entry, so no write
    // created a file there.
    EXPECT_EQ(read_file(outside / "f"), "the player's own file");
    EXPECT_EQ(leaked, 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

// rename overwrites an existing target. A target outside the folders is refused, naming that path.
// A missing source fails and leaves the earlier result alone.
TEST_F(FsPlugin, RenameReplacesTheTarget) {
    const auto dir = app.paths().resource;
    write_file(dir / "game.bin_new", "new");
    write_file(dir / "game.bin", "old");
    auto answer = run("rename", {{"oldPath", (dir / "game.bin_new").string()},
                                 {"newPath", (dir / "game.bin").string()}});
    ASSERT_TRUE(answer.ok) << answer.error();
    EXPECT_EQ(read_file(dir / "game.bin"), "new");
    EXPECT_FALSE(fs::exists(dir / "game.bin_new"));

    auto outside =
        run("rename", {{"oldPath", (dir / "game.bin").string()}, {"newPath", "/tmp/game.bin"}});
    EXPECT_EQ(outside.error(), "forbidden path: /tmp/game.bin");
    auto missing =
        run("rename", {{"oldPath", (dir / "nothing").string()}, {"newPath", (dir / "x").string()}});
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(fs::exists(dir / "game.bin"));
}

TEST_F(FsPlugin, WriteAndReadFiles) {
    const auto text = (app.paths().cache / "note.txt").string();
    const auto bytes = (app.paths().resource / "blob").string();
    // String data is written as its UTF-8 bytes and an array of numbers as raw bytes. read_file
    // gives the bytes back as an array.
    ASSERT_TRUE(run("write_file", {{"path", text}, {"data", "héllo"}}).ok);
    ASSERT_TRUE(run("write_file", {{"path", bytes}, {"data", {0, 255, 10}}}).ok);
    EXPECT_EQ(run("read_text_file", {{"path", text}}).value, "héllo");
    EXPECT_EQ(run("read_file", {{"path", bytes}}).value, json({0, 255, 10}));
    // Bytes that aren't valid UTF-8 make read_text_file fail.
    auto not_text = run("read_text_file", {{"path", bytes}});
    EXPECT_FALSE(not_text.ok);
    EXPECT_NE(not_text.error().find("not valid UTF-8"), std::string::npos);
    // An element above 255 is an argument error, and the file keeps the three bytes written
    // before.
    auto bad_byte = run("write_file", {{"path", bytes}, {"data", {1, 256}}});
    EXPECT_EQ(bad_byte.error(),
              "invalid args `data` for command `write_file`: invalid type: integer `256`, expected "
              "a byte (0 to 255)");
    EXPECT_EQ(read_file(bytes), std::string("\0\xff\n", 3));
}

TEST_F(FsPlugin, MakeFoldersAndCheckExistence) {
    const auto deep = app.paths().cache / "a/b/c";
    // Without recursive, missing parents make mkdir fail. Making the same folder again fails with
    // the exists error, number 17.
    EXPECT_FALSE(run("mkdir", {{"path", deep.string()}}).ok);
    ASSERT_TRUE(run("mkdir", {{"path", deep.string()}, {"options", {{"recursive", true}}}}).ok);
    EXPECT_TRUE(fs::is_directory(deep));
    auto again = run("mkdir", {{"path", deep.string()}});
    EXPECT_NE(again.error().find("File exists (os error 17)"), std::string::npos) << again.error();
    // exists answers with a boolean value rather than failing for a missing path.
    EXPECT_EQ(run("exists", {{"path", deep.string()}}).value, true);
    EXPECT_EQ(run("exists", {{"path", (deep / "x").string()}}).value, false);
}

// Argument errors name the key and the reason, and a bad field inside options names options
// itself. Unknown commands are reported with the plugin:fs| prefix.
TEST_F(FsPlugin, ArgumentErrorsAndUnknownCommands) {
    const struct {
        const char* command;
        json args;
        std::string error;
    } cases[] = {
        {"exists", json::object(),
         "invalid args `path` for command `exists`: command exists missing required key path"},
        {"exists",
         {{"path", 5}},
         "invalid args `path` for command `exists`: invalid type: integer `5`, expected a string"},
        {"remove",
         {{"path", app.paths().cache.string() + "/x"}, {"options", {{"recursive", "yes"}}}},
         "invalid args `options` for command `remove`: invalid type: string \"yes\", expected a "
         "boolean"},
        {"write_file",
         {{"path", app.paths().cache.string() + "/x"}},
         "invalid args `data` for command `write_file`: command write_file missing required key "
         "data"},
        {"copy_file", json::object(), "Command plugin:fs|copy_file not found"},
        {"scope-app-index", json::object(), "Command plugin:fs|scope-app-index not found"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.command, c.args).error(), c.error);
}

}  // namespace
}  // namespace quorvane::test
