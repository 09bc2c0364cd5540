#pragma once
// The folders a program works in, resolved once at start.
#include <filesystem>
#include <string>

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

}  // namespace quorvane::shell
