#pragma once
// What the pages' game work leaves when the launcher is killed before that work has cleaned up:
// the game archive, patch archives and their unpacked folders and the archive of fetched files in
// the cache folder, and the staging folder in the game folder. Nothing else of either folder is
// the launcher's to remove: the player's files and names that only look alike stay.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::launcher {

// Whether `name` in the cache folder is one of the pages' temporary archives or patch folders:
// "temp.7z", "download.7z", "patch_<digits>.7z" or "patch_<digits>".
bool is_work_leftover(std::string_view name);

// Removes those names from `cache` and the staging folder from `game`. A link in such a place is
// removed itself, never followed. Costs one listing of `cache` and one lookup in `game`. Answers a
// line for each name that could not be removed (its path and why); the rest is removed anyway.
std::vector<std::string> clear_work_leftovers(const std::filesystem::path& cache,
                                              const std::filesystem::path& game);

}  // namespace quorvane::launcher
