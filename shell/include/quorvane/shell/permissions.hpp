#pragma once
// The compiled permission table of a program's plugin commands.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane::shell {

struct CommandScope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

struct CommandGrant {
    std::vector<std::string> windows{"main"};  // glob patterns over window labels
    std::vector<std::string> webviews;         // glob patterns over web-view labels
    bool local = true;                         // only pages of our own origin
    std::string remote_url_pattern;            // when not local
    std::optional<std::uint64_t> scope_id;
};

struct CallOrigin {
    bool local = true;
    std::string url;  // the calling page's address
};

struct PermissionTable {
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allow;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> deny;
    std::map<std::uint64_t, CommandScope> scopes;
    std::map<std::string, CommandScope, std::less<>> global_scopes;  // by plugin set name

    // The grants that let this caller run `key`, in table order; empty when refused.
    std::vector<const CommandGrant*> resolve(std::string_view key, std::string_view window_label,
                                             std::string_view webview_label,
                                             const CallOrigin& origin) const;
    // The scope records a command of `set` sees: those its grants name, then the set's global one.
    std::vector<const CommandScope*> scopes_for(
        std::string_view set, const std::vector<const CommandGrant*>& grants) const;
};

// "Command <key> not allowed by ACL"
inline std::string not_allowed_text(std::string_view key) {
    return "Command " + std::string(key) + " not allowed by ACL";
}

// Whole-string glob with '*' (no '/') and '**' (anything), as label and path patterns use.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace quorvane::shell
