#pragma once
// Keeps plugin commands inside the application's own folders and their scope records.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/shell/paths.hpp"
#include "quorvane/shell/permissions.hpp"

namespace quorvane::plugins {

enum Folder : unsigned { resource_folder = 1, cache_folder = 2, data_folder = 4 };

struct ConfinedPath {
    std::filesystem::path path;      // lexically normalised; what the command touches
    std::filesystem::path resolved;  // with the links of its existing part resolved
};

// The absolute `path` when, after lexical normalisation and with the symbolic links of its
// existing part resolved, it lies in (or is) one of `folders`; nothing otherwise.
std::optional<ConfinedPath> confine(const shell::AppPaths& paths, const std::filesystem::path& path,
                                    unsigned folders);

// Whether the path scope records admit `path`: a matching deny value wins, and without a
// matching allow value the path is refused. A value is a glob, bare or as the member `path`.
bool scope_admits(const std::vector<const shell::CommandScope*>& scopes, const std::string& path);

// "forbidden path: <path>"
std::string forbidden_text(std::string_view path);

}  // namespace quorvane::plugins
