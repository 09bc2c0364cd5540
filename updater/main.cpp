// The updater's process entry: three plugin sets, two commands, one visible window.
#include "config/updater_context.hpp"
#include "dispatcher.hpp"
#include "quorvane/commands/commands.hpp"
#include "quorvane/plugins/plugins.hpp"
#include "quorvane/shell/application.hpp"
#include "quorvane/shell/startup.hpp"

namespace {

using namespace quorvane;

int run_updater(int argc, char** argv) {
    auto config = shell::build_on_config_thread<shell::AppConfig>(
        updater::build_updater_context, shell::ConfigFaultReport::fixed_line_only);
    if (!config) return shell::kFatalExitCode;

    shell::Application app(std::move(*config), std::vector<std::string>(argv, argv + argc));
    // What a download or unpack killed with the program left there is of no use to anyone.
    commands::clear_leftovers(app.paths().cache);
    app.add_plugin(plugins::make_process_plugin());
    app.add_plugin(plugins::make_fs_plugin());
    app.add_plugin(plugins::make_shell_plugin());
    // The shell's own sets beside window and event.
    app.add_plugin(plugins::make_path_plugin());
    app.add_plugin(plugins::make_app_plugin());
    app.set_command_handler(updater::dispatch_updater_command);

    return shell::run_until_exit(app, "updater");
}

}  // namespace

int main(int argc, char** argv) {
    return shell::guarded_main([&] { return run_updater(argc, argv); });
}
