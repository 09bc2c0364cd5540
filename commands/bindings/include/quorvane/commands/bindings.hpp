#pragma once
// Call adapters: take a command's arguments by key, run the command, send its one reply. Each runs
// as its own task on the worker pool.
#include "quorvane/shell/command_call.hpp"
#include "quorvane/shell/plugin.hpp"

namespace quorvane::commands {

void invoke_get_file_md5(shell::CommandCall& call);
void invoke_download_file(shell::CommandCall& call);
void invoke_unpack_archive(shell::CommandCall& call);
void invoke_check_processes(shell::CommandCall& call);
void invoke_download_archive(shell::CommandCall& call);

using Adapter = void (*)(shell::CommandCall&);

// Moves the call into a detached task on the app's worker pool that runs `adapter`. A fault inside
// the task is written to standard error and rejects the call with its message.
void start_task(shell::AppHandle& app, shell::CommandCall& call, Adapter adapter);

}  // namespace quorvane::commands
