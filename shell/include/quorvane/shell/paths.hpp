#pragma once
// The folders a program works in, resolved once at start.
#include <filesystem>
#include <string>

#include "quorvane/result.hpp"

namespace quorvane::shell {

struct AppPaths {
    std::filesystem::path resource;  // folder of the running executable (the game folder)
    std::filesystem::path cache;     // $XDG_CACHE_HOME/<identifier>
    std::filesystem::path data;      // $XDG_DATA_HOME/<identifier>
    std::filesystem::path config;    // $XDG_CONFIG_HOME/<identifier>
    std::filesystem::path home;

    // Resolves from the environment; does not create anything.
    static AppPaths resolve(const std::string& identifier);
};

// Creates `dir` (and what is above it) and leaves it readable by its owner only. A folder that
// cannot be made so is a failure: local storage and the index must not land somewhere else or
// in the open.
Status make_private_folder(const std::filesystem::path& dir);

}  // namespace quorvane::shell
