#pragma once
#include "quorvane/shell/command_call.hpp"
#include "quorvane/shell/plugin.hpp"

namespace quorvane::updater {

// The updater's page may call exactly two native commands: unpack_archive and download_file.
bool dispatch_updater_command(shell::AppHandle& app, shell::CommandCall& call);

}  // namespace quorvane::updater
