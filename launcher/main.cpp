// The launcher's process entry: configuration on its own thread, plugins in order, the event loop.
#include <cstdio>

#include "config/launcher_context.hpp"
#include "dispatcher.hpp"
#include "quorvane/commands/commands.hpp"
#include "quorvane/plugins/plugins.hpp"
#include "quorvane/shell/application.hpp"
#include "quorvane/shell/single_instance.hpp"
#include "quorvane/shell/startup.hpp"
#include "work_leftovers.hpp"

namespace {

using namespace quorvane;

void on_second_instance(shell::AppHandle& app, std::vector<std::string>, std::string) {
    auto& application = static_cast<shell::Application&>(app);
    if (auto* main = application.window("main")) {
        main->unminimize();
        main->show();
        main->focus();
    }
}

int run_launcher(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    auto config = shell::build_on_config_thread<shell::AppConfig>(
        launcher::build_launcher_context, shell::ConfigFaultReport::message_then_fixed_line);
    if (!config) return shell::kFatalExitCode;

    shell::Application app(std::move(*config), args);
    // What a download or unpack killed with the program left there is of no use to anyone.
    commands::clear_leftovers(app.paths().cache);
    app.add_plugin(plugins::make_os_plugin());
    app.add_plugin(plugins::make_process_plugin());
    app.add_plugin(shell::make_single_instance_plugin(on_second_instance, args));
    app.add_plugin(plugins::make_notification_plugin());
    app.add_plugin(plugins::make_sql_plugin());
    app.add_plugin(plugins::make_shell_plugin());
    app.add_plugin(plugins::make_fs_plugin());
    // The shell's own sets beside window and event.
    app.add_plugin(plugins::make_path_plugin());
    app.add_plugin(plugins::make_app_plugin());
    app.set_command_handler(launcher::dispatch_launcher_command);
    // Runs once per process, as the event loop starts: a second start has handed over by then, and
    // the pages cannot begin any game work before it returns. What killed work of theirs left
    // goes here; the archives are as big as the game.
    app.set_setup_hook([](shell::Application& started) {
        for (const std::string& line :
             launcher::clear_work_leftovers(started.paths().cache, started.paths().resource))
            std::fprintf(stderr, "left by earlier work and not removed: %s\n", line.c_str());
        return ok();
    });

    return shell::run_until_exit(app, "launcher");
}

}  // namespace

int main(int argc, char** argv) {
    return shell::guarded_main([&] { return run_launcher(argc, argv); });
}
