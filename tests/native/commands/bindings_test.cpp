// The programs' own commands as their pages call them: paths outside the program's folders, links
// leading out of them and the programs' own files are refused with the plugin sets' text.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <map>
#include <thread>

#include "fake_app.hpp"
#include "quorvane/commands/bindings.hpp"
#include "scratch_folder.hpp"
#include "scripted_server.hpp"

namespace quorvane::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_file;
using test::ScratchFolder;

// Runs the launcher and updater command adapters against a scratch tree. The tree holds game,
// cache and data folders, an outside folder, links leading out and in, and test archives. Each
// call replaces folder placeholders in the arguments, starts the adapter as a task on a FakeApp
// and waits for the reply. Most tests compare a snapshot of every file under the root before and
// after, to show nothing changed. Two tests race the commands against folders swapped for links,
// one through a thread and one through a server that holds its reply.
void write(const fs::path& file, const std::string& content) { test::write_file(file, content); }

// Every file below `folder` with its content.
std::map<std::string, std::string> files_below(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        // Links are left out, so each file is recorded once under its real path and link-in is not
        // read as a second copy of file.txt.
        if (item.is_regular_file() && !item.is_symlink()) {
            files[fs::relative(item.path(), folder).string()] = read_file(item.path());
        }
    }
    return files;
}

class OwnCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        // Resolving links in the scratch path itself leaves the links made below as the only links
        // under root_.
        root_ = fs::canonical(scratch_.path());
        paths_.resource = root_ / "game";
        paths_.cache = root_ / "cache";
        paths_.data = root_ / "data";
        write(paths_.resource / "launcher", "old launcher");
        write(paths_.resource / "updater", "old updater");
        write(paths_.resource / "bin" / "hpatch", "old patch tool");
        write(paths_.resource / "file.txt", "abc");
        write(paths_.data / "files.db", "index");
        write(root_ / "outside" / "secret", "the player's own file");
        fs::create_directories(paths_.cache);
        // link-out leads from the game and cache folders to outside; link-in stays inside the game
        // folder.
        fs::create_symlink(root_ / "outside", paths_.resource / "link-out");
        fs::create_symlink(root_ / "outside", paths_.cache / "link-out");
        fs::create_symlink(paths_.resource / "file.txt", paths_.resource / "link-in");
        archive("game.7z", {{"file.txt", "new abc"}});
        archive("own.7z", {{"launcher", "new launcher"}, {"bin/hpatch", "new patch tool"}});
        // A well-formed archive outside the folders, for checking that a valid archive is still
        // refused because of where it lies.
        fs::copy(paths_.cache / "game.7z", root_ / "outside" / "game.7z");
        fs::create_symlink(paths_.cache / "game.7z", paths_.cache / "link-in.7z");
        // The snapshot is taken after setup, so tests compare against this state.
        before_ = files_below(root_);
    }

    void archive(const std::string& name, const std::map<std::string, std::string>& files) {
        const fs::path source = root_ / "src";
        for (const auto& [path, content] : files) write(source / path, content);
        // The archive is built from inside source so its entries carry relative names such as
        // bin/hpatch; -bso0 silences the archiver's standard output.
        const std::string command = "cd '" + source.string() + "' && " QV_7ZZ " a -bso0 '" +
                                    (paths_.cache / name).string() + "' .";
        ASSERT_EQ(std::system(command.c_str()), 0);
        // source is removed so it does not show up in the snapshot.
        fs::remove_all(source);
    }

    // "$game", "$cache", "$data" and "$root" stand for those folders.
    std::string place(std::string text) const {
        for (const auto& [key, folder] : {std::pair{"$game", paths_.resource},
                                          {"$cache", paths_.cache},
                                          {"$data", paths_.data},
                                          {"$root", root_}}) {
            // Only a leading placeholder is replaced; a bare "file.txt" stays relative.
            if (text.starts_with(key)) text = folder.string() + text.substr(std::strlen(key));
        }
        return text;
    }

    std::pair<bool, json> call(Program program, const std::string& name, json args) {
        // Every argument must be a string or an array of strings, since get<std::string> throws
        // for anything else.
        for (auto& [key, value] : args.items()) {
            if (value.is_array()) {
                for (auto& item : value) item = place(item.get<std::string>());
            } else {
                value = place(value.get<std::string>());
            }
        }
        test::ReplyLog answer;
        {
            test::FakeApp app(paths_);
            shell::CommandCall c;
            c.name = name;
            c.args = std::move(args);
            c.reply = answer.reply();
            // Any name other than the first four runs unpack_archive.
            const Adapter adapter = name == "get_file_md5"       ? invoke_get_file_md5
                                    : name == "get_files_md5"    ? invoke_get_files_md5
                                    : name == "download_file"    ? invoke_download_file
                                    : name == "download_archive" ? invoke_download_archive
                                                                 : invoke_unpack_archive;
            start_task(app, c, adapter, program);
        }
        // The wait begins only after the FakeApp's scope has ended.
        return answer.wait();
    }

    ScratchFolder scratch_;
    fs::path root_;
    shell::AppPaths paths_;
    std::map<std::string, std::string> before_;
};

// A loopback URL on which the tests expect every download to fail; calls that pass the path checks
// answer "Failed downloading file".
constexpr const char* kNowhere = "http://127.0.0.1:1/";

// One call that is expected to be refused; refused names the argument whose placed value the error
// must quote.
struct Refused {
    Program program;
    const char* command;
    json args;
    const char* refused;  // the argument named in the answer
};

TEST_F(OwnCommands, PathsOutsideTheirFoldersAreRefusedAndNothingChanges) {
    const auto launcher = Program::launcher;
    const auto updater = Program::updater;
    const Refused cases[] = {
        {launcher, "get_file_md5", {{"filePath", "$root/outside/secret"}}, "filePath"},
        {launcher, "get_file_md5", {{"filePath", "$game/link-out/secret"}}, "filePath"},
        {launcher, "get_file_md5", {{"filePath", "$game/../outside/secret"}}, "filePath"},
        {launcher, "get_file_md5", {{"filePath", "$cache/game.7z"}}, "filePath"},
        {launcher, "get_file_md5", {{"filePath", "file.txt"}}, "filePath"},
        // Nothing below a folder is reached through a link, even one that stays inside.
        {launcher, "get_file_md5", {{"filePath", "$game/link-in"}}, "filePath"},
        {updater,
         "unpack_archive",
         {{"archivePath", "$cache/link-in.7z"}, {"extractPath", "$game"}},
         "archivePath"},
        {launcher,
         "download_file",
         {{"url", kNowhere}, {"tempPath", "$root/outside/x"}},
         "tempPath"},
        {launcher, "download_file", {{"url", kNowhere}, {"tempPath", "$game/temp.7z"}}, "tempPath"},
        {launcher,
         "download_file",
         {{"url", kNowhere}, {"tempPath", "$cache/link-out/x"}},
         "tempPath"},
        {launcher,
         "download_file",
         {{"url", kNowhere}, {"tempPath", "$data/files.db"}},
         "tempPath"},
        {launcher,
         "download_archive",
         {{"url", kNowhere}, {"tempPath", "$root/outside/x"}, {"files", "[]"}},
         "tempPath"},
        {launcher,
         "unpack_archive",
         {{"archivePath", "$root/outside/game.7z"}, {"extractPath", "$cache/out"}},
         "archivePath"},
        {launcher,
         "unpack_archive",
         {{"archivePath", "$game/file.txt"}, {"extractPath", "$cache/out"}},
         "archivePath"},
        {launcher,
         "unpack_archive",
         {{"archivePath", "$cache/game.7z"}, {"extractPath", "$root/outside"}},
         "extractPath"},
        {launcher,
         "unpack_archive",
         {{"archivePath", "$cache/game.7z"}, {"extractPath", "$data"}},
         "extractPath"},
        {launcher,
         "unpack_archive",
         {{"archivePath", "$cache/game.7z"}, {"extractPath", "$game/link-out"}},
         "extractPath"},
        {launcher,
         "unpack_archive",
         {{"archivePath", "$cache/game.7z"}, {"extractPath", "$game/bin"}},
         "extractPath"},
        {launcher,
         "unpack_archive",
         {{"archivePath", "$cache/game.7z"}, {"extractPath", "$game/bin/new"}},
         "extractPath"},
        {launcher,
         "unpack_archive",
         {{"archivePath", "$cache/game.7z"}, {"extractPath", "$game/updater"}},
         "extractPath"},
        {updater,
         "download_file",
         {{"url", kNowhere}, {"tempPath", "$root/outside/x"}},
         "tempPath"},
        {updater, "download_file", {{"url", kNowhere}, {"tempPath", "$data/x"}}, "tempPath"},
        {updater,
         "unpack_archive",
         {{"archivePath", "$root/outside/game.7z"}, {"extractPath", "$game"}},
         "archivePath"},
        {updater,
         "unpack_archive",
         {{"archivePath", "$cache/game.7z"}, {"extractPath", "$game/link-out"}},
         "extractPath"},
    };
    for (const auto& c : cases) {
        // The expected text quotes the placed value, as the command saw it.
        const std::string raw = place(c.args.at(c.refused).get<std::string>());
        auto [ok, value] = call(c.program, c.command, c.args);
        EXPECT_FALSE(ok) << c.command << " " << c.args;
        EXPECT_EQ(value, "forbidden path: " + raw) << c.command << " " << c.args;
    }
    // None of the refused calls may have created, removed or changed any file under root_.
    EXPECT_EQ(files_below(root_), before_);
}

TEST_F(OwnCommands, InsideTheirFoldersTheyRun) {
    EXPECT_EQ(call(Program::launcher, "get_file_md5", {{"filePath", "$game/file.txt"}}),
              std::pair(true, json("900150983cd24fb0d6963f7d28e17f72")));
    // Each path of a list is confined and answered on its own, in the list's order.
    EXPECT_EQ(call(Program::launcher, "get_files_md5",
                   {{"filePaths",
                     {"$game/file.txt", "$game/missing", "$game/link-out/secret", "$cache/game.7z",
                      "$game/file.txt"}}}),
              std::pair(true, json::array(
                                  {"900150983cd24fb0d6963f7d28e17f72",
                                   {{"error", "Path doesn't exist"}},
                                   {{"error", "forbidden path: " + place("$game/link-out/secret")}},
                                   {{"error", "forbidden path: " + place("$cache/game.7z")}},
                                   "900150983cd24fb0d6963f7d28e17f72"})));
    // The cache path passes the checks, so only the unreachable URL fails the call.
    EXPECT_EQ(call(Program::launcher, "download_file",
                   {{"url", kNowhere}, {"tempPath", "$cache/temp.7z"}}),
              std::pair(false, json("Failed downloading file")));
    // The updater may download into the game folder, where the launcher may not.
    EXPECT_EQ(call(Program::updater, "download_file",
                   {{"url", kNowhere}, {"tempPath", "$game/launcher.7z"}}),
              std::pair(false, json("Failed downloading file")));
    // The game's archive may hold files named like the programs' own: the staging folder takes
    // them, and the page leaves them out when it moves the game in.
    for (const char* destination : {"$game/.quorvane-staging", "$cache/patch_1"}) {
        EXPECT_EQ(call(Program::launcher, "unpack_archive",
                       {{"archivePath", "$cache/own.7z"}, {"extractPath", destination}}),
                  std::pair(true, json(nullptr)));
        // A file with the program's own name is extracted into the staging or cache folder.
        EXPECT_EQ(read_file(fs::path(place(destination)) / "launcher"), "new launcher");
    }
}

// A digest reads what its check opened: while a folder of the game is swapped for a link that
// leads out of it, no digest of a file in that folder is ever one of the file out there.
TEST_F(OwnCommands, AFolderSwappedForALinkIsNeverDigestedThrough) {
    // The digest the launcher must never report for the game's path.
    const json outside = "6b90a095c528624ff015826cc19443de";  // md5 of outside/secret
    // d holds a file with different content, so only a digest read through the link would equal
    // outside.
    write(paths_.resource / "d" / "secret", "the game's file");
    const fs::path game = paths_.resource;
    std::atomic<bool> done = false;
    // The thread keeps swapping d with link-out and back, so d is alternately the real folder and
    // a link leading out.
    std::thread swapper([&] {
        std::error_code ec;
        while (!done) {
            fs::rename(game / "d", game / "held", ec);
            fs::rename(game / "link-out", game / "d", ec);
            fs::rename(game / "d", game / "link-out", ec);
            fs::rename(game / "held", game / "d", ec);
        }
    });
    // 128 paths per call over 100 calls give the race many chances.
    const json many(std::vector<json>(128, "$game/d/secret"));
    int leaked = 0;
    for (int i = 0; i < 100; ++i) {
        const auto [ok, answers] = call(Program::launcher, "get_files_md5", {{"filePaths", many}});
        // Only answers equal to the outside file's digest count; errors and the game file's digest
        // are expected.
        for (const auto& answer : answers) leaked += answer == outside;
    }
    done = true;
    swapper.join();
    EXPECT_EQ(leaked, 0);
}

TEST_F(OwnCommands, OnlyTheUpdaterReplacesTheProgramsOwnFiles) {
    ::testing::internal::CaptureStderr();
    // The launcher's attempt fails as a whole, and its reason goes to standard error.
    EXPECT_EQ(call(Program::launcher, "unpack_archive",
                   {{"archivePath", "$cache/own.7z"}, {"extractPath", "$game"}}),
              std::pair(false, json("complete")));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("one of the program's own files"),
              std::string::npos);
    // No file under root_ changed, so the refusal left nothing half-written.
    EXPECT_EQ(files_below(root_), before_);

    EXPECT_EQ(call(Program::updater, "unpack_archive",
                   {{"archivePath", "$cache/own.7z"}, {"extractPath", "$game"}}),
              std::pair(true, json(nullptr)));
    // The updater's run replaces both files, including the one under bin.
    EXPECT_EQ(read_file(paths_.resource / "launcher"), "new launcher");
    EXPECT_EQ(read_file(paths_.resource / "bin" / "hpatch"), "new patch tool");
}

// A download's folder is the one its path led to when the call started: swapped for a link to
// the programs' own folder while the server holds the reply, it still receives the file, and the
// patch tool the launcher runs stays as it was.
TEST_F(OwnCommands, DownloadStaysInTheFolderItsCallFound) {
    test::ScriptedServer server;
    ASSERT_TRUE(server.running()) << "test server did not start";
    for (const char* command : {"download_file", "download_archive"}) {
        SCOPED_TRACE(command);
        const fs::path folder = paths_.cache / "d";
        fs::create_directories(folder);
        auto answer = std::async(std::launch::async, [&] {
            return call(Program::launcher, command,
                        {{"url", server.held(command, 5, 0)},
                         {"tempPath", "$cache/d/hpatch"},
                         {"files", "[]"}});
        });
        // The swap happens only while the server holds the request, after the call has found its
        // folder.
        ASSERT_TRUE(server.wait_held(command));
        fs::rename(folder, paths_.cache / "moved");
        // folder now leads into bin, where the launcher's patch tool lies under the same name the
        // download would use.
        fs::create_directory_symlink(paths_.resource / "bin", folder);
        server.release(command);

        EXPECT_EQ(answer.get(), std::pair(true, json(nullptr)));
        // bin still holds only the old patch tool.
        EXPECT_EQ(files_below(paths_.resource / "bin"),
                  (std::map<std::string, std::string>{{"hpatch", "old patch tool"}}));
        // The downloaded bytes landed in the original folder, now at moved.
        EXPECT_EQ(read_file(paths_.cache / "moved" / "hpatch"), std::string("\0\1\2\3\4", 5));
        // Removing folder drops only the link, so the next command starts from a plain cache.
        fs::remove(folder);
        fs::remove_all(paths_.cache / "moved");
    }
}

}  // namespace
}  // namespace quorvane::commands
