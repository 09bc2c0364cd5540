#pragma once
// The GTK/WebKitGTK application: builds from an AppConfig, initialises plugins in registration
// order, creates the configured windows when the loop starts and carries calls between pages and
// native handlers.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quorvane/shell/command_call.hpp"
#include "quorvane/shell/plugin.hpp"

namespace quorvane::shell {

class Window;

// Takes a call whose name has no "plugin:" prefix. Returns true when it took the call (moved it
// out and will answer it); false leaves the call untouched and the bridge answers "not found".
using CommandHandler = std::function<bool(AppHandle&, CommandCall&)>;

class Application final : public AppHandle {
  public:
    // `argv` is only read for `--automation`, and only when the configuration allows automation.
    Application(AppConfig config, std::vector<std::string> argv);
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    void add_plugin(std::unique_ptr<Plugin> plugin);
    void set_command_handler(CommandHandler handler);
    void set_setup_hook(std::function<Status(Application&)> hook);

    // Builds the application and runs the event loop on the calling thread. Returns the exit code;
    // a failed build answers the failure.
    Result<int> run();

    // The window with this label, on the main thread; nullptr when it does not exist.
    Window* window(std::string_view label);

    const AppConfig& config() const override;
    const AppPaths& paths() const override;
    void spawn(std::function<void()> task) override;
    void run_on_main(std::function<void()> fn) override;
    Status emit(std::string_view event, const nlohmann::json& payload) override;
    void exit(int code) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The operations the pages and the program perform on a window; main thread only.
class Window {
  public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void unminimize() = 0;
    virtual void minimize() = 0;
    virtual void focus() = 0;
    virtual void close() = 0;
    virtual void start_dragging() = 0;
    virtual void toggle_maximize() = 0;
    virtual void set_resizable(bool value) = 0;
    virtual void set_maximizable(bool value) = 0;
    virtual nlohmann::json query(std::string_view what) const = 0;  // is_visible, inner_size, ...
};

}  // namespace quorvane::shell
