#pragma once
// Call adapters: take a command's arguments by key, keep its paths inside the program's folders,
// run the command, send its one reply. Each runs as its own task on the worker pool.
#include "quorvane/shell/command_call.hpp"
#include "quorvane/shell/paths.hpp"
#include "quorvane/shell/plugin.hpp"

namespace quorvane::commands {

// Whose page calls. The launcher's commands reach its cache folder and, for digests and unpacked
// game files, its resource folder, and never write the programs' own files (launcher, updater,
// bin/); the updater's reach both folders and may write them all, since it replaces the launcher.
enum class Program { launcher, updater };

struct CallContext {
    Program program;
    shell::AppPaths paths;
};

void invoke_get_file_md5(shell::CommandCall& call, const CallContext& context);
// The digests of many files in one call: a list in the order of `filePaths`, each entry the
// digest get_file_md5 answers for that path or {"error": its rejection text}. A game of thousands
// of files is checked in a few dozen round trips instead of one per file.
void invoke_get_files_md5(shell::CommandCall& call, const CallContext& context);
void invoke_download_file(shell::CommandCall& call, const CallContext& context);
void invoke_unpack_archive(shell::CommandCall& call, const CallContext& context);
void invoke_check_processes(shell::CommandCall& call, const CallContext& context);
void invoke_download_archive(shell::CommandCall& call, const CallContext& context);

using Adapter = void (*)(shell::CommandCall&, const CallContext&);

// Moves the call into a detached task on the app's worker pool that runs `adapter` for `program`.
// A fault inside the task is written to standard error and rejects the call with its message.
void start_task(shell::AppHandle& app, shell::CommandCall& call, Adapter adapter, Program program);

}  // namespace quorvane::commands
