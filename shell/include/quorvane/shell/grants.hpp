#pragma once
// Builds a permission table where every grant is for window "main" and our own origin.
#include <initializer_list>
#include <string>

#include "quorvane/shell/permissions.hpp"

namespace quorvane::shell {

class GrantList {
  public:
    // One unscoped grant for each "plugin:<set>|<command>".
    void add(const std::string& set, std::initializer_list<const char*> commands) {
        for (const char* command : commands)
            table_.allow[key(set, command)].push_back(CommandGrant{});
    }
    // One grant naming scope record `id`, which allows exactly `allow`.
    void add_scoped(const std::string& set, const std::string& command, std::uint64_t id,
                    std::vector<nlohmann::json> allow) {
        CommandGrant grant;
        grant.scope_id = id;
        table_.allow[key(set, command)].push_back(grant);
        table_.scopes[id] = CommandScope{std::move(allow), {}};
    }
    void set_global_scope(const std::string& set, std::vector<nlohmann::json> allow) {
        table_.global_scopes[set] = CommandScope{std::move(allow), {}};
    }
    // The shell's own sets both programs grant alike: app, event, image, menu, path, resources,
    // tray and webview.
    void add_core_sets();
    // The window set's queries (and its maximise toggle), which both programs grant.
    void add_window_queries();
    PermissionTable table() && { return std::move(table_); }

  private:
    static std::string key(const std::string& set, const std::string& command) {
        return "plugin:" + set + "|" + command;
    }
    PermissionTable table_;
};

}  // namespace quorvane::shell
