#include <gtest/gtest.h>

#include "dispatcher.hpp"
#include "fake_app.hpp"
#include "updater_context.hpp"

using namespace quorvane;
using nlohmann::json;

namespace {

// Dispatches one call; answers the not-found text itself when the dispatcher refuses it.
std::pair<bool, json> call(const std::string& name, json args) {
    test::ReplyLog answer;
    {
        test::FakeApp app;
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
          "unpack_archiv", "get_file_md5", "check_processes", "download_archive",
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
