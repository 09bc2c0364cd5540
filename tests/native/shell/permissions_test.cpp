#include <gtest/gtest.h>

#include "quorvane/shell/permissions.hpp"

using namespace quorvane::shell;

TEST(GlobMatch, StarsAndLiterals) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"main", "main", true},       {"main", "Main", false},
        {"main", "main ", false},     {"**", "", true},
        {"**", "/a/b/c", true},       {"*", "a/b", false},
        {"/home/*", "/home/x", true}, {"/home/**", "/home/x/y", true},
        {"ma?n", "main", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

namespace {

CommandGrant grant(std::vector<std::string> windows, std::vector<std::string> webviews = {}) {
    CommandGrant g;
    g.windows = std::move(windows);
    g.webviews = std::move(webviews);
    return g;
}

CommandGrant remote_grant(std::string url_pattern) {
    CommandGrant g;
    g.local = false;
    g.remote_url_pattern = std::move(url_pattern);
    return g;
}

}  // namespace

TEST(PermissionTable, DenyRemoteAndWebViewGrants) {
    PermissionTable table;
    const std::string show = "plugin:window|show", close = "plugin:window|close";
    table.allow[show] = {grant({"main"}), remote_grant("https://play.example/**"),
                         grant({"other"}, {"panel-*"})};
    table.allow[close] = {grant({"main"}), remote_grant("https://**")};
    // A matching deny grant wins over every allow grant, for the origin it names only.
    table.deny[close] = {remote_grant("https://evil.example/**")};

    const CallOrigin local{true, "quorvane://localhost/"};
    const CallOrigin play{false, "https://play.example/a/b"};
    const CallOrigin evil{false, "https://evil.example/x"};
    struct Case {
        const std::string& key;
        const char* window;
        const char* webview;
        const CallOrigin& origin;
        std::vector<const CommandGrant*> expected;
    } cases[] = {
        {show, "main", "main", local, {&table.allow[show][0]}},
        {show, "main", "main", play, {&table.allow[show][1]}},
        {show, "main", "main", evil, {}},
        // A web-view pattern admits a caller whose window pattern does not.
        {show, "x", "panel-left", local, {&table.allow[show][2]}},
        {show, "x", "panelleft", local, {}},
        {close, "main", "main", local, {&table.allow[close][0]}},
        {close, "main", "main", play, {&table.allow[close][1]}},
        {close, "main", "main", evil, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.resolve(c.key, c.window, c.webview, c.origin), c.expected)
            << c.key << " " << c.window << "/" << c.webview << " from " << c.origin.url;
}
