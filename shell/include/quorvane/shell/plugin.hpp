#pragma once
// What plugin command sets see of the application, and what they implement.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvane/result.hpp"
#include "quorvane/shell/app_config.hpp"
#include "quorvane/shell/paths.hpp"
#include "quorvane/shell/permissions.hpp"
#include "quorvane/shell/reply.hpp"

namespace quorvane::shell {

// The running application as plugins and command handlers use it. The GTK application implements
// it; tests implement it without a window.
class AppHandle {
  public:
    virtual ~AppHandle() = default;
    virtual const AppConfig& config() const = 0;
    virtual const AppPaths& paths() const = 0;
    // Runs `task` on the worker pool; never blocks the caller.
    virtual void spawn(std::function<void()> task) = 0;
    // Runs `fn` on the main (GTK) thread.
    virtual void run_on_main(std::function<void()> fn) = 0;
    // Sends an event to every listener of every page; callable from any thread.
    virtual Status emit(std::string_view event, const nlohmann::json& payload) = 0;
    // Ends the program in order (pages torn down, web data flushed) with this exit code.
    virtual void exit(int code) = 0;
};

struct PluginCall {
    std::string command;  // the part after "|"
    nlohmann::json args = nlohmann::json::object();
    std::vector<const CommandScope*>
        scopes;  // from the matching grants and the set's global record
    std::string window_label;
    Reply reply;
};

class Plugin {
  public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    // Runs while the application is built, in registration order; a failure stops the start.
    virtual Status init(AppHandle&) { return ok(); }
    // Called on the main thread. Work that may block goes to app.spawn(); the reply may be sent
    // from any thread. A command the set does not have is rejected with not_found_text("plugin:"
    // + set + "|" + command).
    virtual void handle(AppHandle& app, PluginCall call) = 0;
    // The program is ending.
    virtual void on_exit(AppHandle&) {}
};

}  // namespace quorvane::shell
