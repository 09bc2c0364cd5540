#pragma once
// The plugin command sets the pages call as "plugin:<set>|<command>". Each factory makes one set;
// the application registers them and hands each call that passed the permission table to its set.
//
// Arguments are the keys of the call's JSON object. A missing or mistyped argument is rejected with
// "invalid args `<key>` for command `<command>`: <detail>"; a command a set does not have with
// "Command plugin:<set>|<command> not found". Rejections carry a plain text.
//
// Folders: "resource" is the folder of the running program (the game folder), "cache" and "data"
// the application's XDG cache and data folders.
#include <memory>

#include "quorvane/shell/plugin.hpp"

namespace quorvane::plugins {

// "fs". Paths must be absolute, or relative with options.baseDir (a base directory number as in
// "path"). A path is used only when it lies inside the resource, cache or data folder (after
// lexical normalisation, the folder matched as configured and with its links resolved) and the
// call's path scope records admit it (globs matched against the resolved path); otherwise the
// call is rejected with "forbidden path: <path>", <path> as sent. The path is then reached from
// its folder without following any link (confine.hpp), so a link anywhere below the folder is
// rejected the same way, whenever it appears. mkdir, remove, rename and write_file never touch
// the launcher's own programs (`launcher`, `updater`, `bin/`) nor the data folder (Access);
// remove and rename act on a link itself, never on what it leads to, and never on one of the
// three folders itself. Operating-system failures are rejected with "<what> <path>: <message> (os
// error <n>)".
//   exists         {path}                               -> bool
//   mkdir          {path, options?: {recursive?}}       -> null (without recursive: parent must
//                                                          exist and the folder must not)
//   read_dir       {path}                               -> [{name, isDirectory, isFile, isSymlink}]
//                                                          (a link is reported as a link only)
//   read_file      {path}                               -> [byte, ...]
//   read_text_file {path}                               -> string (the file must be UTF-8)
//   remove         {path, options?: {recursive?}}       -> null (a folder only when empty, unless
//                                                          recursive; a link itself, never its
//                                                          target)
//   rename         {oldPath, newPath}                   -> null (replaces an existing file)
//   write_file     {path, data: string | [byte, ...]}   -> null (creates or truncates)
std::unique_ptr<shell::Plugin> make_fs_plugin();

// "sql". The only database is "files.db" in the data folder: db is "sqlite:files.db" or
// "sqlite:" + its absolute path. `$1`, `$2`, ... in a query take values[0], values[1], ...
// by number wherever they appear; other parameters take the value of their position.
// Values: null, bool, number and string bind as themselves; arrays and objects as JSON text.
// ATTACH, DETACH and fts3_tokenizer are refused ("not authorized"), and the connection is
// defensive (no writable schema). SQLite's own message is the rejection text.
//   load    {db}                        -> db (opens, creating the file and its folder)
//   execute {db, query, values?: [...]} -> [rowsAffected, lastInsertId] (every statement of the
//                                          text runs, in order; rows counts all of them)
//   select  {db, query, values?: [...]} -> [{column: value, ...}, ...] (first statement only;
//                                          INTEGER -> integer, REAL -> number, TEXT -> string,
//                                          NULL -> null, BLOB -> [byte, ...])
//   close   {db?}                       -> true (without db: every connection)
std::unique_ptr<shell::Plugin> make_sql_plugin();

// "shell".
//   open    {path, with?} -> null. A relative path is taken from the resource folder; the path
//           must lie inside it with no link below the folder on the way. A native executable
//           (ELF with execute permission) is started detached in its own folder; anything else
//           (a folder, a Windows program) goes to the desktop's default handler. `with` is
//           refused. Answers once the start was accepted.
//   execute {program, args: [old, diff, new], options?} -> {code, signal, stdout, stderr}
//           Only the patch tool: program "bin/hpatch.exe" (or "bin/hpatch") granted by the call's
//           scope, run as <resource>/bin/hpatch in the resource folder without a shell, with
//           exactly three paths inside the resource or cache folder, the output (new) never one
//           of the launcher's own programs. Right before the start no link may stand below the
//           folder on the way to any of them (their last components included) and each must
//           still lead to the folder that was checked. Waits for the end; code is
//           the exit status (null when killed by a signal), signal the signal number or null.
//           options (encoding, cwd, env) are not used.
//   spawn   refused: "program not allowed: <program>".
std::unique_ptr<shell::Plugin> make_shell_plugin();

// "notification", through the desktop's notification service.
//   notify                {options: {title, body?}} or {title, body?} -> null (body markup is
//                         escaped; rejected when no notification service can be reached)
//   is_permission_granted {}                                          -> true
//   request_permission    {}                                          -> "granted"
//   permission_state      {}                                          -> "granted"
std::unique_ptr<shell::Plugin> make_notification_plugin();

// "os": platform -> "linux", family -> "unix", os_type -> "linux", arch -> "x86_64" / "aarch64"
// / ..., exe_extension -> "", version -> kernel release, locale -> BCP-47 tag ("en-US") or null.
std::unique_ptr<shell::Plugin> make_os_plugin();

// "process": exit {code} -> null, then the program ends in order with that code.
// restart is refused ("restart is not supported").
std::unique_ptr<shell::Plugin> make_process_plugin();

// "path". Separator "/".
//   resolve_directory {directory, path?} -> the base folder numbered `directory`, joined with path
//                     (1 Audio, 2 Cache, 3 Config, 4 Data, 5 LocalData, 6 Document, 7 Download,
//                     8 Picture, 9 Public, 10 Video, 11 Resource, 12 Temp, 13 AppConfig,
//                     14 AppData, 15 AppLocalData, 16 AppCache, 17 AppLog, 18 Desktop,
//                     19 Executable, 20 Font, 21 Home, 22 Runtime, 23 Template)
//   resolve     {paths: [...]}    -> absolute, normalised: from the working folder, each path
//                                    joined in turn, an absolute one starting afresh
//   join        {paths: [...]}    -> the non-empty parts joined with "/" and normalised
//   normalize   {path}            -> "." for an empty result; no trailing "/"
//   basename    {path, ext?}      -> last component, without ext when it ends so
//   dirname     {path}            -> everything before the last component
//   extname     {path}            -> extension without the dot
//   is_absolute {path}            -> bool
std::unique_ptr<shell::Plugin> make_path_plugin();

// "app": version -> the configured version ("2.1.0"), name -> the product name,
// webview_version -> the WebKitGTK version the program was built against.
std::unique_ptr<shell::Plugin> make_app_plugin();

}  // namespace quorvane::plugins
