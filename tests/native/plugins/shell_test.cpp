/*
 * Tests the shell plugin's execute and open commands with real processes in the fake application's
 * folders. execute is checked with a shell script standing in for the patch tool under its grant:
 * a bsdiff and bspatch round trip, an exit failure, a kill, and a table of refusals. open is
 * checked by copying the open_marker program into the game folder and reading back the lines it
 * appends to the file named by QV_OPEN_MARKER. The fixture writes the script and sets that
 * variable before each test. Every call uses the patch tool grant unless a test passes other
 * scopes.
 */
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <set>

#include <gtest/gtest.h>

#include "quorvane/plugins/plugins.hpp"
#include "test_app.hpp"

namespace quorvane::test {
namespace {

using shell::CommandScope;

// The patch tool grant of the launcher's permission table.
const CommandScope kPatchTool{
    {json{
        {"name", "bin/hpatch.exe"}, {"cmd", "bin/hpatch.exe"}, {"args", true}, {"sidecar", false}}},
    {}};

// Creates the script's folder first; owner_all replaces all permission bits, so the owner can
// read, write and run the script and nobody else can.
void write_script(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    write_file(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
}

// Lines the marker program wrote, waiting until `count` have arrived.
std::vector<std::string> marker_lines(const fs::path& log, std::size_t count) {
    std::vector<std::string> lines;
    // Polls up to 100 times at 50 ms, about five seconds in all, rereading the whole file each
    // time because the started programs write on their own schedule; on timeout the short list is
    // returned and the caller's comparison fails.
    for (int i = 0; i < 100; ++i) {
        lines.clear();
        std::ifstream file(log);
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        if (lines.size() >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return lines;
}

class ShellPlugin : public ::testing::Test {
  protected:
    void SetUp() override {
        // Debian has no hpatch; bspatch takes the same three files as old, new, diff.
        write_script(app.paths().resource / "bin/hpatch", R"(exec bspatch "$1" "$3" "$2")");
        marker = app.root() / "marker.log";
        // Set again by each fixture, so the marker programs of every test write into that test's
        // own root.
        setenv("QV_OPEN_MARKER", marker.c_str(), 1);
    }
    Answer run(const std::string& command, json args,
               std::vector<const CommandScope*> scopes = {&kPatchTool}) {
        return call(*plugin, app, command, std::move(args), std::move(scopes));
    }

    FakeApp app;
    std::unique_ptr<shell::Plugin> plugin = plugins::make_shell_plugin();
    fs::path marker;
};

TEST_F(ShellPlugin, ExecuteRunsThePatchTool) {
    const auto game = app.paths().resource, cache = app.paths().cache;
    // The 5000 shared bytes and the different tails give bsdiff a real diff; the patch is written
    // to the cache folder, not the game folder.
    write_file(game / "game.bin", std::string(5000, 'a') + "old tail");
    write_file(cache / "wanted", std::string(5000, 'a') + "new tail, longer");
    ASSERT_EQ(
        std::system(("bsdiff '" + (game / "game.bin").string() + "' '" +
                     (cache / "wanted").string() + "' '" + (cache / "game.bin.p").string() + "'")
                        .c_str()),
        0);
    // The granted name with .exe and the bare file name must both be accepted, and both must run
    // the bin/hpatch script.
    for (const char* program : {"bin/hpatch.exe", "bin/hpatch"}) {
        // The output is removed first, so the second pass shows that the tool wrote it again.
        fs::remove(game / "game.bin_new");
        auto answer =
            run("execute", {{"program", program},
                            {"args",
                             {(game / "game.bin").string(), (cache / "game.bin.p").string(),
                              (game / "game.bin_new").string()}},
                            {"options", {{"encoding", "utf-8"}}}});
        ASSERT_TRUE(answer.ok) << answer.error();
        // A normal exit answers code 0 and a null signal.
        EXPECT_EQ(answer.value["code"], 0);
        EXPECT_EQ(answer.value["signal"], nullptr);
        EXPECT_EQ(read_file(game / "game.bin_new"), read_file(cache / "wanted"));
    }
}

TEST_F(ShellPlugin, ExecuteReportsAFailingTool) {
    const auto game = app.paths().resource;
    write_file(game / "old", "old");
    write_file(game / "bad.p", "not a patch");
    const json args = {
        {"program", "bin/hpatch.exe"},
        {"args",
         {(game / "old").string(), (game / "bad.p").string(), (game / "old_new").string()}}};
    auto answer = run("execute", args);
    ASSERT_TRUE(answer.ok) << answer.error();
    // bspatch rejects the malformed diff with exit code 1 and text on stderr, and leaves no output
    // file; the call itself still succeeds.
    EXPECT_EQ(answer.value["code"], 1);
    EXPECT_NE(answer.value["stderr"].get<std::string>(), "");
    EXPECT_FALSE(fs::exists(game / "old_new"));

    // The script now kills its own shell with SIGKILL, so the answer carries a null code and
    // signal 9.
    write_script(game / "bin/hpatch", "kill -KILL $$");
    auto killed = run("execute", args);
    ASSERT_TRUE(killed.ok) << killed.error();
    EXPECT_EQ(killed.value["code"], nullptr);
    EXPECT_EQ(killed.value["signal"], 9);
}

TEST_F(ShellPlugin, ExecuteRefusesAnythingButThePatchToolOnAppFiles) {
    const auto game = app.paths().resource.string(), cache = app.paths().cache.string();
    const json three = {game + "/a", cache + "/a.p", game + "/a_new"};
    // The tool is given paths and opens them by name: none may lead through a link, even one
    // that stays inside the folders.
    fs::create_directory_symlink(app.paths().cache, app.paths().cache / "again");
    // The patch tool's allow entry together with a matching deny entry: the deny wins and the tool
    // is refused.
    const CommandScope denied{{kPatchTool.allow}, {json{{"name", "bin/hpatch.exe"}}}};
    // A grant for another program; holding it does not get that program past execute, which the
    // cases show accepts only the patch tool.
    const CommandScope other_tool{
        {json{{"name", "bin/other.exe"}, {"cmd", "bin/other.exe"}, {"args", true}}}, {}};
    const struct {
        const char* what;
        json args;
        std::vector<const CommandScope*> scopes;
        std::string error;
    } cases[] = {
        {"other program",
         {{"program", "bin/other.exe"}, {"args", three}},
         {&kPatchTool, &other_tool},
         "program not allowed: bin/other.exe"},
        {"system shell",
         {{"program", "/bin/sh"}, {"args", {"-c", "true", "x"}}},
         {&kPatchTool},
         "program not allowed: /bin/sh"},
        {"no grant",
         {{"program", "bin/hpatch.exe"}, {"args", three}},
         {},
         "program not allowed: bin/hpatch.exe"},
        {"denied",
         {{"program", "bin/hpatch.exe"}, {"args", three}},
         {&denied},
         "program not allowed: bin/hpatch.exe"},
        {"two arguments",
         {{"program", "bin/hpatch.exe"}, {"args", {game + "/a", cache + "/a.p"}}},
         {&kPatchTool},
         "the patch tool takes exactly three paths: old, diff and new"},
        {"four arguments",
         {{"program", "bin/hpatch.exe"},
          {"args", {game + "/a", cache + "/a.p", game + "/b", game + "/c"}}},
         {&kPatchTool},
         "the patch tool takes exactly three paths: old, diff and new"},
        {"path outside",
         {{"program", "bin/hpatch.exe"}, {"args", {game + "/a", cache + "/a.p", "/tmp/a_new"}}},
         {&kPatchTool},
         "forbidden path: /tmp/a_new"},
        {"escape",
         {{"program", "bin/hpatch.exe"},
          {"args", {game + "/../x", cache + "/a.p", game + "/a_new"}}},
         {&kPatchTool},
         "forbidden path: " + game + "/../x"},
        {"through a link",
         {{"program", "bin/hpatch.exe"},
          {"args", {game + "/a", cache + "/again/a.p", game + "/a_new"}}},
         {&kPatchTool},
         "forbidden path: " + cache + "/again/a.p"},
        {"data folder",
         {{"program", "bin/hpatch.exe"},
          {"args", {app.paths().data.string() + "/files.db", cache + "/a.p", game + "/a"}}},
         {&kPatchTool},
         "forbidden path: " + app.paths().data.string() + "/files.db"},
        // The tool's output would replace the tool itself, or the launcher: a page's program
        // would run at the next call.
        {"output over the tool",
         {{"program", "bin/hpatch.exe"},
          {"args", {game + "/a", cache + "/a.p", game + "/bin/hpatch"}}},
         {&kPatchTool},
         "forbidden path: " + game + "/bin/hpatch"},
        {"output over the launcher",
         {{"program", "bin/hpatch.exe"},
          {"args", {game + "/a", cache + "/a.p", game + "/launcher"}}},
         {&kPatchTool},
         "forbidden path: " + game + "/launcher"},
        {"option",
         {{"program", "bin/hpatch.exe"}, {"args", "x y z"}},
         {&kPatchTool},
         "invalid args `args` for command `execute`: invalid type: string \"x y z\", expected a "
         "sequence"},
    };
    // Each error text is compared in full, and the case name is printed when one differs.
    for (const auto& c : cases)
        EXPECT_EQ(run("execute", c.args, c.scopes).error(), c.error) << c.what;
    // spawn is refused for the patch tool even under its grant.
    EXPECT_EQ(run("spawn", {{"program", "bin/hpatch.exe"}, {"args", three}}).error(),
              "program not allowed: bin/hpatch.exe");
}

TEST_F(ShellPlugin, OpenStartsANativeProgramInItsFolder) {
    const auto game = app.paths().resource;
    fs::create_directories(game / "sub");
    // QV_OPEN_MARKER_EXE is the built marker program; each copy records the folder it was started
    // in.
    fs::copy_file(QV_OPEN_MARKER_EXE, game / "Quorvane.exe");
    fs::copy_file(QV_OPEN_MARKER_EXE, game / "sub/tool");
    ASSERT_TRUE(run("open", {{"path", (game / "Quorvane.exe").string()}}).ok);
    ASSERT_TRUE(run("open", {{"path", "sub/tool"}}).ok);  // relative to the game folder
    auto lines = marker_lines(marker, 2);
    // Sorted because the two programs may write in either order; the game root sorts before its
    // sub folder because it is a prefix of it.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{game.string(), (game / "sub").string()}));
    // The game outlives nothing of ours: by the time "open" has answered, no child is left to
    // reap (and none stays a zombie).
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST_F(ShellPlugin, OpenRefusesWhatIsNotInTheGameFolder) {
    const auto game = app.paths().resource;
    // A link inside the game folder that leads to a system program must be refused like the
    // program itself.
    fs::create_symlink("/usr/bin/true", game / "true");
    write_file(app.paths().cache / "temp.sh", "");
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {"/usr/bin/true", "forbidden path: /usr/bin/true"},
        {(game / "true").string(), "forbidden path: " + (game / "true").string()},
        {"../marker.log", "forbidden path: ../marker.log"},
        {(app.paths().cache / "temp.sh").string(),
         "forbidden path: " + (app.paths().cache / "temp.sh").string()},
        {(game / "missing").string(), "failed to open " + (game / "missing").string() +
                                          ": No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) EXPECT_EQ(run("open", {{"path", c.path}}).error(), c.error);
    // A with argument is refused outright, even for the game folder, which open accepts on its
    // own.
    EXPECT_EQ(run("open", {{"path", game.string()}, {"with", "firefox"}}).error(),
              "opening with a chosen program is not supported");
    // No case started the marker, so its log was never created.
    EXPECT_FALSE(fs::exists(marker));
}

// Files that are not native programs, and folders, go to the desktop's handler for their type.
TEST_F(ShellPlugin, OpenHandsOtherFilesToTheDesktop) {
    // Builds a private desktop setup: a .desktop entry that runs the marker with the opened path
    // for text files and folders, and a mimeapps.list making it the default for both types.
    const auto desktop = app.root() / "desktop";
    fs::create_directories(desktop / "applications");
    write_file(desktop / "applications/qv-open-test.desktop",
               "[Desktop Entry]\nType=Application\nName=Open test\nExec=" +
                   std::string(QV_OPEN_MARKER_EXE) + " %f\nMimeType=text/plain;inode/directory;\n");
    write_file(
        desktop / "mimeapps.list",
        "[Default "
        "Applications]\ntext/plain=qv-open-test.desktop\ninode/directory=qv-open-test.desktop\n");
    // GIO reads these once per process; the test runs alone in its process under CTest.
    setenv("XDG_DATA_HOME", desktop.c_str(), 1);
    // Both point at one folder: the applications entry is found under the data home and
    // mimeapps.list under the config home.
    setenv("XDG_CONFIG_HOME", desktop.c_str(), 1);
    const auto game = app.paths().resource;
    write_file(game / "readme.txt", "hello");
    auto file = run("open", {{"path", (game / "readme.txt").string()}});
    ASSERT_TRUE(file.ok) << file.error();
    auto folder = run("open", {{"path", game.string()}});
    ASSERT_TRUE(folder.ok) << folder.error();
    // Each line: the handler's working folder, then the path it was given.
    auto lines = marker_lines(marker, 2);
    std::set<std::string> opened;
    // Keeps the text after the last space, which is the path the handler received; this assumes
    // the test paths contain no spaces.
    for (const auto& line : lines) opened.insert(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(opened, (std::set<std::string>{game.string(), (game / "readme.txt").string()}));
}

}  // namespace
}  // namespace quorvane::test
