/*
 * Maps the numbered base folders that pages name to real paths. The user folders (music,
 * documents, pictures and so on) come from GLib's special-folder lookup, and the application's own
 * folders come from the AppPaths resolved at start. A few folders come from environment variables
 * with a fallback. An unknown number, or a folder that cannot be found, becomes a failure with an
 * error text rather than an empty path.
 */
#include "base_dirs.hpp"

#include <cstdlib>

#include <glib.h>

namespace quorvane::plugins {
namespace {

// GLib answers null when the user has no such folder configured, and that becomes the "unknown
// path" failure.
Result<std::filesystem::path> user_dir(GUserDirectory which) {
    const char* dir = g_get_user_special_dir(which);
    if (!dir) return fail("unknown path");
    return std::filesystem::path(dir);
}

// Only an absolute value counts, so an unset, empty or relative variable falls back. An empty
// fallback means there is no default, as for XDG_RUNTIME_DIR, and that fails.
Result<std::filesystem::path> env_dir(const char* name, const std::filesystem::path& fallback) {
    const char* value = std::getenv(name);
    if (value && *value == '/') return std::filesystem::path(value);
    if (fallback.empty()) return fail("unknown path");
    return fallback;
}

}  // namespace

Result<std::filesystem::path> base_directory(const shell::AppPaths& paths, std::int64_t directory) {
    // The XDG bases are the parents of the application's own folders, resolved once at start.
    switch (directory) {
        case 1:
            return user_dir(G_USER_DIRECTORY_MUSIC);
        case 2:
            return paths.cache.parent_path();
        case 3:
            return paths.config.parent_path();
        // Data and LocalData are the same folder here: the parent of the application's data
        // folder, so a data folder of ~/.local/share/<identifier> gives ~/.local/share.
        case 4:
        case 5:
            return paths.data.parent_path();
        case 6:
            return user_dir(G_USER_DIRECTORY_DOCUMENTS);
        case 7:
            return user_dir(G_USER_DIRECTORY_DOWNLOAD);
        case 8:
            return user_dir(G_USER_DIRECTORY_PICTURES);
        case 9:
            return user_dir(G_USER_DIRECTORY_PUBLIC_SHARE);
        case 10:
            return user_dir(G_USER_DIRECTORY_VIDEOS);
        case 11:
            return paths.resource;
        case 12:
            return std::filesystem::path(g_get_tmp_dir());
        case 13:
            return paths.config;
        case 14:
        case 15:
            return paths.data;
        case 16:
            return paths.cache;
        case 17:
            return paths.data / "logs";
        case 18:
            return user_dir(G_USER_DIRECTORY_DESKTOP);
        case 19:
            return env_dir("XDG_BIN_HOME", paths.home / ".local/bin");
        case 20:
            // The fonts folder sits under the data base, beside the application's own data folder
            // rather than inside it.
            return paths.data.parent_path() / "fonts";
        case 21:
            return paths.home;
        case 22:
            return env_dir("XDG_RUNTIME_DIR", {});
        case 23:
            return user_dir(G_USER_DIRECTORY_TEMPLATES);
        default:
            return fail("unknown base directory " + std::to_string(directory));
    }
}

}  // namespace quorvane::plugins
