#pragma once
// The numbered base folders that pages name (path resolution, file-system base folders).
#include <cstdint>
#include <filesystem>

#include "quorvane/result.hpp"
#include "quorvane/shell/paths.hpp"

namespace quorvane::plugins {

// 1 Audio, 2 Cache, 3 Config, 4 Data, 5 LocalData, 6 Document, 7 Download, 8 Picture, 9 Public,
// 10 Video, 11 Resource, 12 Temp, 13 AppConfig, 14 AppData, 15 AppLocalData, 16 AppCache,
// 17 AppLog, 18 Desktop, 19 Executable, 20 Font, 21 Home, 22 Runtime, 23 Template.
Result<std::filesystem::path> base_directory(const shell::AppPaths& paths, std::int64_t directory);

}  // namespace quorvane::plugins
