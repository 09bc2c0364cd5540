/*
 * Tests the notification plugin through the fake application. The notify calls are checked against
 * the JSON lines that a fake notification service appends to the file named by QV_FAKE_NOTIFY_LOG.
 * A bus address that leads nowhere must give a string rejection, and the permission commands and
 * argument errors are checked without any bus. The first two tests split on whether that variable
 * is set, so only one of them runs in a given environment.
 */
#include <stdlib.h>

#include <gtest/gtest.h>

#include "quorvane/plugins/plugins.hpp"
#include "test_app.hpp"

namespace quorvane::test {
namespace {

// Reads the log back as one JSON document per line, in the order the service received the calls; a
// log that cannot be opened gives an empty list, since the first getline fails.
std::vector<json> received(const char* log) {
    std::vector<json> calls;
    std::ifstream file(log);
    for (std::string line; std::getline(file, line);) calls.push_back(json::parse(line));
    return calls;
}

// Runs under a private session bus with a fake notification service (see CMakeLists.txt).
TEST(NotificationService, ShowsTitleAndEscapedBody) {
    const char* log = std::getenv("QV_FAKE_NOTIFY_LOG");
    if (!log) GTEST_SKIP() << "needs the fake notification service";
    FakeApp app;
    auto plugin = plugins::make_notification_plugin();
    auto answer =
        call(*plugin, app, "notify",
             {{"options", {{"title", "Game was installed"}, {"body", "Clan <b>Tom & Jerry</b>"}}}});
    ASSERT_TRUE(answer.ok) << answer.error();
    EXPECT_EQ(answer.value, nullptr);
    // The options object is optional: title may also sit at the top level, and a missing body
    // reaches the service as an empty string.
    ASSERT_TRUE(call(*plugin, app, "notify", {{"title", "Plain form"}}).ok);
    auto calls = received(log);
    ASSERT_EQ(calls.size(), 2u);
    // The summary is passed unchanged, while the body arrives with <, > and & replaced by their
    // entities.
    EXPECT_EQ(calls[0], json({{"app_name", "Quorvane-Launcher"},
                              {"summary", "Game was installed"},
                              {"body", "Clan &lt;b&gt;Tom &amp; Jerry&lt;/b&gt;"}}));
    EXPECT_EQ(calls[1]["summary"], "Plain form");
    EXPECT_EQ(calls[1]["body"], "");
}

TEST(NotificationPlugin, RejectsCleanlyWithoutASessionBus) {
    if (std::getenv("QV_FAKE_NOTIFY_LOG")) GTEST_SKIP() << "runs without the fake service";
    const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    std::string saved = previous ? previous : "";
    // Points the session bus at a socket path that does not exist, so connecting fails; the old
    // value, or its absence, is restored at the end.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qv-test-bus", 1);
    FakeApp app;
    auto plugin = plugins::make_notification_plugin();
    auto answer = call(*plugin, app, "notify", {{"options", {{"title", "t"}, {"body", "b"}}}});
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.value.is_string());
    // Teardown is run on the plugin after the failed connection as well.
    plugin->on_exit(app);
    if (previous)
        setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST(NotificationPlugin, PermissionQueriesAndArgumentErrors) {
    FakeApp app;
    auto plugin = plugins::make_notification_plugin();
    EXPECT_EQ(call(*plugin, app, "is_permission_granted", json::object()).value, true);
    EXPECT_EQ(call(*plugin, app, "request_permission", json::object()).value, "granted");
    // Argument errors name the failing key and the command, then give the reason.
    EXPECT_EQ(call(*plugin, app, "notify", {{"options", {{"body", "b"}}}}).error(),
              "invalid args `options` for command `notify`: missing required key title");
    EXPECT_EQ(call(*plugin, app, "notify", {{"options", {{"title", 1}}}}).error(),
              "invalid args `options` for command `notify`: invalid type: integer `1`, expected a "
              "string");
    EXPECT_EQ(call(*plugin, app, "batch", json::object()).error(),
              "Command plugin:notification|batch not found");
}

}  // namespace
}  // namespace quorvane::test
