#include "dispatcher.hpp"

#include "quorvane/commands/bindings.hpp"

namespace quorvane::updater {

bool dispatch_updater_command(shell::AppHandle& app, shell::CommandCall& call) {
    if (call.name == "unpack_archive") {
        commands::start_task(app, call, commands::invoke_unpack_archive,
                             commands::Program::updater);
        return true;
    }
    if (call.name == "download_file") {
        commands::start_task(app, call, commands::invoke_download_file, commands::Program::updater);
        return true;
    }
    return false;
}

}  // namespace quorvane::updater
