#include "quorvane/shell/paths.hpp"

#include <cstdlib>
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
    paths.home = home && *home ? home : "/";
    paths.cache = env_dir("XDG_CACHE_HOME", paths.home / ".cache") / identifier;
    paths.data = env_dir("XDG_DATA_HOME", paths.home / ".local/share") / identifier;
    paths.config = env_dir("XDG_CONFIG_HOME", paths.home / ".config") / identifier;
    return paths;
}

}  // namespace quorvane::shell
