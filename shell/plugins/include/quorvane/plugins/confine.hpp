#pragma once
// Keeps what a page asks for inside the application's own folders: the plugin sets' paths and
// the program's own file commands are checked here.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/shell/paths.hpp"
#include "quorvane/shell/permissions.hpp"

namespace quorvane::plugins {

enum Folder : unsigned { resource_folder = 1, cache_folder = 2, data_folder = 4 };

// What a command does at the path, which decides what is checked.
enum class Access {
    // Reads, or writes where the caller makes its own rules: the path, with every link resolved,
    // lies in (or is) one of the folders.
    read,
    // Creates or writes a file through every link (write, mkdir, a tool's output): as `read`, and
    // the resolved path is not a protected path (below).
    write,
    // Acts on the directory entry itself, never on what a link there points to (remove, rename):
    // the folder holding the entry is resolved, its last component is not; that path lies in one
    // of the folders and is neither a protected path nor a folder that holds one.
    entry,
};

// Protected from every page: the launcher's own programs in the resource folder (`launcher`,
// `updater`, `bin` and everything in it) and the data folder with everything in it (the game
// index and the web view's data; the index is reached through the SQL set only).
bool is_protected(const shell::AppPaths& paths, const std::filesystem::path& resolved);

struct ConfinedPath {
    std::filesystem::path path;      // lexically normalised; what the command touches
    std::filesystem::path resolved;  // the path the checks saw, links resolved as `access` says
};

// The absolute `path` when it passes the checks of `access` for `folders`; nothing otherwise
// (answer forbidden_text then). Paths are normalised lexically before links are resolved.
std::optional<ConfinedPath> confine(const shell::AppPaths& paths, const std::filesystem::path& path,
                                    unsigned folders, Access access = Access::read);

// Whether the path scope records admit `path`: a matching deny value wins, and without a
// matching allow value the path is refused. A value is a glob, bare or as the member `path`.
bool scope_admits(const std::vector<const shell::CommandScope*>& scopes, const std::string& path);

// "forbidden path: <path>"
std::string forbidden_text(std::string_view path);

}  // namespace quorvane::plugins
