// The updater's process entry: three plugin sets, two commands, one visible window.
#include <cstdio>
#include <exception>

#include "config/updater_context.hpp"
#include "dispatcher.hpp"
#include "quorvane/plugins/plugins.hpp"
#include "quorvane/shell/application.hpp"
#include "quorvane/shell/startup.hpp"

namespace {

using namespace quorvane;

int run_updater(int argc, char** argv) {
    auto config = shell::build_on_config_thread<shell::AppConfig>(updater::create_updater_context);
    if (!config) return shell::kFatalExitCode;

    shell::Application app(std::move(*config), std::vector<std::string>(argv, argv + argc));
    app.add_plugin(plugins::make_process_plugin());
    app.add_plugin(plugins::make_fs_plugin());
    app.add_plugin(plugins::make_shell_plugin());
    // The shell's own sets beside window and event.
    app.add_plugin(plugins::make_path_plugin());
    app.add_plugin(plugins::make_app_plugin());
    app.set_command_handler(updater::dispatch_updater_command);

    auto result = app.run();
    if (!result) {
        std::fprintf(stderr, "error while running the updater application: %s\n",
                     result.error().c_str());
        return shell::kFatalExitCode;
    }
    return result.value();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run_updater(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "fatal error\n");
    }
    return shell::kFatalExitCode;
}
