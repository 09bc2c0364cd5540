#include "quorvane/plugins/confine.hpp"

#include <sys/stat.h>

#include <algorithm>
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
fs::path resolved(const fs::path& path) {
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

// Without a trailing empty component, so "a/b/" and "a/b" compare equal component-wise.
fs::path normal(const fs::path& path) {
    auto result = path.lexically_normal();
    if (!result.has_filename() && result.has_relative_path()) result = result.parent_path();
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
        auto real = resolved(normal(path));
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
        auto resolved_root = resolved(normal(*root));
        if (!resolved_root.empty() && is_within(resolved_path, resolved_root)) return true;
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
