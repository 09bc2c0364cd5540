/*
 * Works out the program's folders. Resources sit beside the running executable, or in the working
 * directory if /proc/self/exe cannot be read. Cache, data and config go under the XDG base
 * directories with the identifier appended. make_private_folder creates a folder tree and limits
 * the last folder to its owner.
 */
#include "quorvane/shell/paths.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace quorvane::shell {
namespace {

std::filesystem::path env_dir(const char* name, const std::filesystem::path& fallback) {
    const char* value = std::getenv(name);
    // The base-directory rules ignore relative values.
    if (value && *value == '/') return value;
    return fallback;
}

}  // namespace

AppPaths AppPaths::resolve(const std::string& identifier) {
    AppPaths paths;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    paths.resource = ec ? std::filesystem::current_path() : exe.parent_path();
    const char* home = std::getenv("HOME");
    // An unset or empty HOME falls back to "/", so the defaults become /.cache and so on.
    paths.home = home && *home ? home : "/";
    paths.cache = env_dir("XDG_CACHE_HOME", paths.home / ".cache") / identifier;
    paths.data = env_dir("XDG_DATA_HOME", paths.home / ".local/share") / identifier;
    paths.config = env_dir("XDG_CONFIG_HOME", paths.home / ".config") / identifier;
    return paths;
}

Status make_private_folder(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("the folder " + dir.string() + " cannot be created: " + ec.message());
    // Mode 0700 is applied to dir alone, even when it already existed; parents created along the
    // way keep their default modes.
    if (::chmod(dir.c_str(), 0700) != 0)
        return fail("the folder " + dir.string() +
                    " cannot be made private: " + std::strerror(errno));
    return ok();
}

}  // namespace quorvane::shell
