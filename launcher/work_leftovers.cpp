/*
 * Removes what killed game work left behind: names in the cache folder that is_work_leftover
 * accepts, and the staging folder inside the game folder. Each folder is opened once as a
 * directory descriptor, and removals go through remove_tree_at relative to it. A failure other
 * than a name that is already gone becomes a text line in the result and does not stop the
 * remaining removals.
 */
#include "work_leftovers.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "quorvane/beneath.hpp"

namespace quorvane::launcher {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStagingFolder = ".quorvane-staging";

bool is_patch_id(std::string_view text) {
    // The empty text is rejected, so "patch_" alone does not match. For example, "42" passes and
    // "4a" fails.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Removes each of `names` from `folder` (open as `opened`), noting what stays in `failures`.
void remove_names(int opened, const fs::path& folder, const std::vector<std::string>& names,
                  std::vector<std::string>& failures) {
    for (const std::string& name : names) {
        // ENOENT counts as done, since the name is already gone. Any other errno is reported with
        // the folder-joined path.
        if (remove_tree_at(opened, name) || errno == ENOENT) continue;
        failures.push_back((folder / name).string() + ": " + std::strerror(errno));
    }
}

// One of the program's own folders, opened as it is, wherever the player keeps it.
FileDescriptor open_own_folder(const fs::path& folder) {
    // If the open fails, the descriptor is invalid and the caller skips that folder without
    // reporting anything.
    return FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

bool is_work_leftover(std::string_view name) {
    if (name == "temp.7z" || name == "download.7z") return true;
    if (!name.starts_with("patch_")) return false;
    // Drops "patch_". For example, "patch_42.7z" leaves "42" and is accepted, "patch_.7z" leaves
    // "" and is rejected, and "patch_42.zip" leaves "42.zip" and is rejected.
    std::string_view id = name.substr(6);
    if (id.ends_with(".7z")) id.remove_suffix(3);
    return is_patch_id(id);
}

std::vector<std::string> clear_work_leftovers(const fs::path& cache, const fs::path& game) {
    std::vector<std::string> failures;
    if (const FileDescriptor opened = open_own_folder(cache); opened.valid())
        remove_names(opened.get(), cache, names_at(opened.get(), is_work_leftover), failures);
    if (const FileDescriptor opened = open_own_folder(game); opened.valid())
        remove_names(opened.get(), game, {kStagingFolder}, failures);
    return failures;
}

}  // namespace quorvane::launcher
