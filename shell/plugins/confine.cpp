#include "quorvane/plugins/confine.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <map>
#include <mutex>
#include <system_error>

#include "quorvane/beneath.hpp"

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

// The launcher's own programs and the data folder, as resolved paths. A program is named both
// where it lies in the resource folder and, should it be a link, where that leads.
std::vector<fs::path> protected_roots(const shell::AppPaths& paths) {
    std::vector<fs::path> roots;
    auto add = [&](const fs::path& path) {
        auto real = resolved_root(path);
        roots.push_back(real.empty() ? normal(path) : real);
    };
    if (!paths.resource.empty()) {
        const auto real_resource = resolved_root(paths.resource);
        for (const char* own : {"launcher", "updater", "bin"}) {
            add(paths.resource / own);
            if (!real_resource.empty()) roots.push_back(real_resource / own);
        }
    }
    if (!paths.data.empty()) add(paths.data);
    return roots;
}

// The folders `folders` admits, in the order of their bits.
constexpr std::array<Folder, 3> kFolders{resource_folder, cache_folder, data_folder};

const fs::path& folder_path(const shell::AppPaths& paths, std::size_t index) {
    const std::array<const fs::path*, 3> folders{&paths.resource, &paths.cache, &paths.data};
    return *folders[index];
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool is_protected(const shell::AppPaths& paths, const fs::path& resolved_path) {
    auto roots = protected_roots(paths);
    return std::any_of(roots.begin(), roots.end(),
                       [&](const fs::path& root) { return is_within(resolved_path, root); });
}

int ConfinedPath::root_folder() const {
    if (!root_->folder.valid()) errno = root_->error;
    return root_->folder.get();
}

FileDescriptor ConfinedPath::open(int flags, mode_t mode) const {
    const int folder = root_folder();
    return folder < 0 ? FileDescriptor() : open_beneath(folder, relative_, flags, mode);
}

FileDescriptor ConfinedPath::open_folder() const {
    if (relative_.empty()) {
        errno = EBUSY;
        return FileDescriptor();
    }
    const int folder = root_folder();
    if (folder < 0) return FileDescriptor();
    return open_beneath(folder, relative_.parent_path(), O_RDONLY | O_DIRECTORY);
}

FileDescriptor ConfinedPath::make_folders() const {
    const int folder = root_folder();
    return folder < 0 ? FileDescriptor() : make_folders_beneath(folder, relative_);
}

std::shared_ptr<const ConfinedPath::Root> Confinement::root(std::size_t index,
                                                            const fs::path& folder) {
    if (!roots_[index]) {
        auto opened = std::make_shared<ConfinedPath::Root>();
        // By its own path: the player may keep the folder wherever a link leads.
        opened->folder = FileDescriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        opened->error = opened->folder.valid() ? 0 : errno;
        roots_[index] = std::move(opened);
    }
    return roots_[index];
}

std::optional<ConfinedPath> Confinement::operator()(const fs::path& path, unsigned folders,
                                                    Access access) {
    if (!path.is_absolute()) return std::nullopt;
    const fs::path given = normal(path);
    // The innermost folder that holds the path, should one lie inside another.
    std::optional<std::size_t> found;
    fs::path relative;
    for (std::size_t index = 0; index < kFolders.size(); ++index) {
        const fs::path& folder = folder_path(paths_, index);
        if (!(folders & kFolders[index]) || folder.empty()) continue;
        for (const fs::path& form : {normal(folder), resolved_root(folder)}) {
            if (form.empty() || !is_within(given, form)) continue;
            fs::path below = given.lexically_relative(form);
            if (below == ".") below.clear();
            if (!found || std::distance(below.begin(), below.end()) <
                              std::distance(relative.begin(), relative.end())) {
                found = index;
                relative = std::move(below);
            }
        }
    }
    if (!found) return std::nullopt;
    const fs::path& folder = folder_path(paths_, *found);
    const fs::path real_folder = resolved_root(folder);
    ConfinedPath confined;
    confined.path_ = given;
    confined.relative_ = std::move(relative);
    confined.resolved_ =
        normal((real_folder.empty() ? normal(folder) : real_folder) / confined.relative_);
    if (access == Access::entry && confined.relative_.empty()) return std::nullopt;
    if (access != Access::read) {
        // Removing or renaming a folder takes everything in it along.
        for (const auto& root : protected_roots(paths_)) {
            if (is_within(confined.resolved_, root)) return std::nullopt;
            if (access == Access::entry && is_within(root, confined.resolved_)) return std::nullopt;
        }
    }
    confined.root_ = root(*found, folder);
    return confined;
}

std::optional<ConfinedPath> confine(const shell::AppPaths& paths, const fs::path& path,
                                    unsigned folders, Access access) {
    return Confinement(paths)(path, folders, access);
}

bool still_confined(const ConfinedPath& confined) {
    struct stat reached {};
    struct stat named {};
    fs::path by_name = confined.path();
    FileDescriptor folder;
    if (confined.relative().empty()) {
        folder = confined.open(O_PATH | O_DIRECTORY);
    } else {
        folder = confined.open_folder();
        by_name = by_name.parent_path();
        // The last component itself must not be a link the program would follow.
        const std::string name = confined.name();
        if (folder.valid() &&
            ::fstatat(folder.get(), name.c_str(), &reached, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(reached.st_mode)) {
            return false;
        }
    }
    // A folder that is not there (or not ours to open) leads nowhere; the program finds that out.
    if (!folder.valid()) return errno != ELOOP;
    return ::fstat(folder.get(), &reached) == 0 && ::stat(by_name.c_str(), &named) == 0 &&
           same_file(reached, named);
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
