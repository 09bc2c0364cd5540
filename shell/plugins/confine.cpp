#include "quorvane/plugins/confine.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <system_error>

namespace quorvane::plugins {
namespace fs = std::filesystem;

namespace {

bool is_within(const fs::path& path, const fs::path& folder) {
    auto [end_folder, end_path] =
        std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end_folder == folder.end();
}

// `path` (absolute) with every link resolved, those that lead to nothing yet included: a write
// through a dangling link creates its target. Parts that do not exist are taken as they are.
fs::path resolved_by_walk(const fs::path& path) {
    constexpr int kMaxLinks = 40;  // as the kernel allows
    std::vector<fs::path> rest(path.begin(), path.end());
    std::reverse(rest.begin(), rest.end());
    fs::path result = "/";
    int links = 0;
    while (!rest.empty()) {
        fs::path part = std::move(rest.back());
        rest.pop_back();
        if (part.empty() || part == "." || part == "/") continue;
        if (part == "..") {
            result = result.parent_path();
            continue;
        }
        fs::path next = result / part;
        struct stat info {};
        if (::lstat(next.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            result = std::move(next);
            continue;
        }
        std::error_code ec;
        fs::path target = fs::read_symlink(next, ec);
        if (ec || ++links > kMaxLinks) return {};
        if (target.is_absolute()) result = "/";
        for (auto it = target.end(); it != target.begin();) rest.push_back(*--it);
    }
    return result;
}

// The kernel names an existing path, its links resolved, in one call (the link of an O_PATH
// descriptor in /proc): far cheaper than resolving it component by component, which a path that
// does not exist (yet) still needs. Pages check a path per file, tens of thousands in a row.
fs::path resolved(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd >= 0) {
        char link[32];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        std::string name(PATH_MAX, '\0');
        const ssize_t length = ::readlink(link, name.data(), name.size());
        ::close(fd);
        if (length > 0 && static_cast<std::size_t>(length) < name.size() && name[0] == '/') {
            name.resize(static_cast<std::size_t>(length));
            return name;
        }
    }
    return resolved_by_walk(path);
}

// Without a trailing empty component, so "a/b/" and "a/b" compare equal component-wise.
fs::path normal(const fs::path& path) {
    auto result = path.lexically_normal();
    if (!result.has_filename() && result.has_relative_path()) result = result.parent_path();
    return result;
}

// The program's folders stay where they are for the whole run: each is resolved once it exists.
// (Resolving it again could only narrow what a path may reach, never widen it.)
fs::path resolved_root(const fs::path& root) {
    static std::mutex lock;
    static std::map<fs::path, fs::path> known;
    {
        std::lock_guard guard(lock);
        if (auto it = known.find(root); it != known.end()) return it->second;
    }
    auto result = resolved(normal(root));
    std::error_code ec;
    if (!result.empty() && fs::exists(result, ec)) {
        std::lock_guard guard(lock);
        known.emplace(root, result);
    }
    return result;
}

const std::string* glob_of(const nlohmann::json& value) {
    if (value.is_string()) return value.get_ptr<const std::string*>();
    if (value.is_object()) {
        auto it = value.find("path");
        if (it != value.end() && it->is_string()) return it->get_ptr<const std::string*>();
    }
    return nullptr;
}

bool any_glob_matches(const std::vector<nlohmann::json>& values, const std::string& path) {
    return std::any_of(values.begin(), values.end(), [&](const nlohmann::json& value) {
        const std::string* glob = glob_of(value);
        return glob && shell::glob_match(*glob, path);
    });
}

// The launcher's own programs and the data folder, as resolved paths.
std::vector<fs::path> protected_roots(const shell::AppPaths& paths) {
    std::vector<fs::path> roots;
    auto add = [&](const fs::path& path) {
        auto real = resolved_root(path);
        roots.push_back(real.empty() ? normal(path) : real);
    };
    if (!paths.resource.empty()) {
        for (const char* own : {"launcher", "updater", "bin"}) add(paths.resource / own);
    }
    if (!paths.data.empty()) add(paths.data);
    return roots;
}

// The entry `path` names: its folder with links resolved, its last component as it is.
fs::path resolved_entry(const fs::path& path) {
    if (!path.has_filename() || path.filename() == "..") return {};
    auto folder = resolved(path.parent_path());
    return folder.empty() ? fs::path() : folder / path.filename();
}

bool in_folders(const shell::AppPaths& paths, const fs::path& resolved_path, unsigned folders) {
    const std::pair<Folder, const fs::path*> roots[] = {{resource_folder, &paths.resource},
                                                        {cache_folder, &paths.cache},
                                                        {data_folder, &paths.data}};
    for (auto [flag, root] : roots) {
        if (!(folders & flag) || root->empty()) continue;
        auto folder = resolved_root(*root);
        if (!folder.empty() && is_within(resolved_path, folder)) return true;
    }
    return false;
}

}  // namespace

bool is_protected(const shell::AppPaths& paths, const fs::path& resolved_path) {
    auto roots = protected_roots(paths);
    return std::any_of(roots.begin(), roots.end(),
                       [&](const fs::path& root) { return is_within(resolved_path, root); });
}

std::optional<ConfinedPath> confine(const shell::AppPaths& paths, const fs::path& path,
                                    unsigned folders, Access access) {
    if (!path.is_absolute()) return std::nullopt;
    ConfinedPath confined{normal(path), {}};
    confined.resolved =
        access == Access::entry ? resolved_entry(confined.path) : resolved(confined.path);
    if (confined.resolved.empty() || !in_folders(paths, confined.resolved, folders))
        return std::nullopt;
    if (access == Access::read) return confined;
    // Removing or renaming a folder takes everything in it along.
    for (const auto& root : protected_roots(paths)) {
        if (is_within(confined.resolved, root)) return std::nullopt;
        if (access == Access::entry && is_within(root, confined.resolved)) return std::nullopt;
    }
    return confined;
}

bool scope_admits(const std::vector<const shell::CommandScope*>& scopes, const std::string& path) {
    bool allowed = false;
    for (const auto* scope : scopes) {
        if (any_glob_matches(scope->deny, path)) return false;
        allowed = allowed || any_glob_matches(scope->allow, path);
    }
    return allowed;
}

std::string forbidden_text(std::string_view path) { return "forbidden path: " + std::string(path); }

}  // namespace quorvane::plugins
