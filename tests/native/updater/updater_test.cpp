#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "dispatcher.hpp"
#include "fake_app.hpp"
#include "updater_context.hpp"

using namespace quorvane;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

struct Scratch {
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "qv-updater-test-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Scratch() { fs::remove_all(path); }
    fs::path path;
};

void write(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Dispatches one call; answers the not-found text itself when the dispatcher refuses it.
std::pair<bool, json> call(const std::string& name, json args, shell::AppPaths paths = {}) {
    test::ReplyLog answer;
    {
        test::FakeApp app(std::move(paths));
        shell::CommandCall c;
        c.name = name;
        c.args = std::move(args);
        c.reply = answer.reply();
        if (!updater::dispatch_updater_command(app, c))
            c.reply.reject(shell::not_found_text(c.name));
    }
    EXPECT_EQ(answer.count(), 1);
    return answer.wait();
}

}  // namespace

TEST(UpdaterDispatcher, OnlyTheTwoExactNamesAreHandled) {
    for (const char* name :
         {"DOWNLOAD_FILE", "Unpack_archive", "download_file ", " download_file", "download_filex",
          "unpack_archiv", "get_file_md5", "get_files_md5", "check_processes", "download_archive",
          "track_accent_color", "PLUGIN:fs|exists", "Plugin:window|show"}) {
        auto [ok, value] = call(name, json{{"url", "u"}, {"tempPath", "t"}});
        EXPECT_FALSE(ok) << name;
        EXPECT_EQ(value, "Command " + std::string(name) + " not found");
    }
}

TEST(UpdaterDispatcher, HandledCallsReportArgumentErrorsFromTheirTask) {
    auto [ok, value] = call("download_file", json{{"url", "https://127.0.0.1:1/"}});
    EXPECT_FALSE(ok);
    EXPECT_EQ(value,
              "invalid args `tempPath` for command `download_file`: command download_file missing "
              "required key tempPath");
    auto [ok2, value2] = call("unpack_archive", json{{"archivePath", "/nonexistent.7z"}});
    EXPECT_FALSE(ok2);
    EXPECT_EQ(value2,
              "invalid args `extractPath` for command `unpack_archive`: command unpack_archive "
              "missing required key extractPath");
}

// The new launcher's archive holds a sub-folder that is a link in the updater's folder: nothing
// goes through it, and the old launcher stays.
TEST(UpdaterDispatcher, UnpackRefusesALinkedSubFolder) {
    Scratch work;
    write(work.path / "src" / "launcher", "new launcher");
    write(work.path / "src" / "lib" / "libgame.so", "new library");
    const fs::path archive = work.path / "cache" / "launcher.7z";
    ASSERT_EQ(std::system(("cd '" + (work.path / "src").string() + "' && " QV_7ZZ " a -bso0 '" +
                           archive.string() + "' .")
                              .c_str()),
              0);
    const fs::path game = work.path / "game";
    const fs::path outside = work.path / "outside";
    write(game / "launcher", "old launcher");
    write(outside / "libgame.so", "the player's own file");
    fs::create_symlink(outside, game / "lib");

    shell::AppPaths paths;
    paths.resource = game;
    paths.cache = work.path / "cache";
    auto [ok, value] =
        call("unpack_archive",
             json{{"archivePath", archive.string()}, {"extractPath", game.string()}}, paths);
    EXPECT_FALSE(ok);
    EXPECT_EQ(value, "complete");
    EXPECT_EQ(read(game / "launcher"), "old launcher");
    EXPECT_EQ(read(outside / "libgame.so"), "the player's own file");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(game), fs::directory_iterator()), 2);
}

TEST(UpdaterContext, IdentityWindowAndPermissions) {
    auto config = updater::build_updater_context();
    EXPECT_EQ(config.identity.identifier, "username.ostrel.updater");
    EXPECT_EQ(config.identity.version, "1.0.0");
    ASSERT_EQ(config.windows.size(), 1u);
    const auto& main = config.windows[0];
    EXPECT_EQ(main.title, "Launcher updater");
    EXPECT_EQ(main.width, 300);
    EXPECT_EQ(main.height, 350);
    EXPECT_TRUE(main.visible && main.transparent && main.center);
    EXPECT_FALSE(main.resizable || main.decorations);

    const auto& table = config.permissions;
    std::size_t grants = 0;
    for (const auto& [key, list] : table.allow) grants += list.size();
    EXPECT_EQ(table.allow.size(), 104u);
    EXPECT_EQ(grants, 112u);
    EXPECT_TRUE(table.scopes.empty());
    shell::CallOrigin local{true, "quorvane://localhost/"};
    for (const char* refused :
         {"plugin:notification|notify", "plugin:sql|load", "plugin:window|show"})
        EXPECT_TRUE(table.resolve(refused, "main", "main", local).empty()) << refused;
    // Execute is granted but names no program, so the shell set can run none.
    auto execute = table.resolve("plugin:shell|execute", "main", "main", local);
    ASSERT_EQ(execute.size(), 1u);
    EXPECT_EQ(table.scopes_for("shell", execute).size(), 0u);
    EXPECT_EQ(table.resolve("plugin:process|exit", "main", "main", local).size(), 2u);
}
