/*
 * Routes the launcher's own commands. track_accent_color goes to the accent watch. Each name
 * listed in kRoutes starts its command adapter as a task tagged for the launcher program. Any
 * other name returns false with the call left untouched, so the bridge answers "not found".
 */
#include "dispatcher.hpp"

#include <array>
#include <string_view>

#include "accent_color.hpp"
#include "quorvane/commands/bindings.hpp"

namespace quorvane::launcher {
namespace {

struct Route {
    std::string_view name;
    commands::Adapter adapter;
};

// Lengths are compared before bytes.
constexpr std::array kRoutes{
    Route{"get_file_md5", commands::invoke_get_file_md5},
    Route{"get_files_md5", commands::invoke_get_files_md5},
    Route{"download_file", commands::invoke_download_file},
    Route{"unpack_archive", commands::invoke_unpack_archive},
    Route{"check_processes", commands::invoke_check_processes},
    Route{"download_archive", commands::invoke_download_archive},
};

}  // namespace

bool dispatch_launcher_command(shell::AppHandle& app, shell::CommandCall& call) {
    // Checked before the table because the accent watch is not a task: it answers only when it
    // ends.
    if (call.name == "track_accent_color") {
        track_accent_color(app, call);
        return true;
    }
    for (const auto& route : kRoutes) {
        if (route.name.size() == call.name.size() && route.name == call.name) {
            // start_task takes the call over, so the call must not be used after this line.
            commands::start_task(app, call, route.adapter, commands::Program::launcher);
            return true;
        }
    }
    return false;
}

}  // namespace quorvane::launcher
