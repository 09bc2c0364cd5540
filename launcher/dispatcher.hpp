#pragma once
#include "quorvane/shell/command_call.hpp"
#include "quorvane/shell/plugin.hpp"

namespace quorvane::launcher {

// Routes a page's call of one of the launcher's own commands to its task. Returns false, leaving
// the call untouched, when the name is none of them.
bool dispatch_launcher_command(shell::AppHandle& app, shell::CommandCall& call);

}  // namespace quorvane::launcher
