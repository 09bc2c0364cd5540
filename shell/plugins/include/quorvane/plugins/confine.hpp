#pragma once
// Keeps what a page asks for inside the application's own folders: the plugin sets' paths and
// the program's own file commands are checked here, and then reached only through the folder the
// check opened.
#include <sys/types.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/file_descriptor.hpp"
#include "quorvane/shell/paths.hpp"
#include "quorvane/shell/permissions.hpp"

namespace quorvane::plugins {

enum Folder : unsigned { resource_folder = 1, cache_folder = 2, data_folder = 4 };

// What a command does at the path, which decides what is checked. The checks are made on the path
// below the program folder as written: it is reached without following any link, so that path is
// exactly what the command touches.
enum class Access {
    // Reads, or writes where the caller makes its own rules: the path lies in (or is) one of the
    // folders.
    read,
    // Creates or writes (write, mkdir, a tool's output): as `read`, and the path is not a
    // protected path (below).
    write,
    // Acts on the directory entry itself (remove, rename): as `read`, below one of the folders
    // rather than the folder itself, and neither a protected path nor a folder that holds one.
    entry,
};

// Protected from every page: the launcher's own programs in the resource folder (`launcher`,
// `updater`, `bin` and everything in it) and the data folder with everything in it (the game
// index and the web view's data; the index is reached through the SQL set only).
bool is_protected(const shell::AppPaths& paths, const std::filesystem::path& resolved);

// A path that passed the checks, held as the checks saw it: the program folder it lies in, opened
// by that folder's own path (links to the folder or above it are where the player keeps it), and
// the path below that folder. The path is reached only through the folder's descriptor, and no
// link below the folder is ever followed: a folder swapped for a link after the check makes the
// command fail (ELOOP) instead of leading it out of the folders.
class ConfinedPath {
  public:
    // The absolute path as given, lexically normalised: for messages, and for a program that must
    // be given a path.
    const std::filesystem::path& path() const { return path_; }
    // Where the path lies, the program folder's own links resolved: what the checks saw.
    const std::filesystem::path& resolved() const { return resolved_; }
    // Below the program folder, lexically normal; empty for the folder itself.
    const std::filesystem::path& relative() const { return relative_; }
    // The last component (empty for the program folder itself).
    std::string name() const { return relative_.filename().native(); }

    // The path itself opened with `flags` (O_CLOEXEC added; `mode` for a file it creates).
    // Invalid with errno set when it cannot be: ELOOP for a link anywhere below the program
    // folder, the path's own last component included.
    FileDescriptor open(int flags, mode_t mode = 0) const;
    // The folder that holds the last component, opened the same way (O_RDONLY | O_DIRECTORY):
    // where the entry `name()` is created, renamed or removed. EBUSY for the program folder
    // itself, whose own folder is out of reach.
    FileDescriptor open_folder() const;
    // The path made as a folder with every missing folder on the way, each made in the one
    // before it, and opened.
    FileDescriptor make_folders() const;

  private:
    friend class Confinement;
    struct Root {
        FileDescriptor folder;
        int error = 0;  // why it could not be opened
    };
    // The program folder's descriptor; -1 with errno saying why when it could not be opened.
    int root_folder() const;

    std::filesystem::path path_;
    std::filesystem::path resolved_;
    std::filesystem::path relative_;
    std::shared_ptr<const Root> root_;
};

// Confines the paths of one call. Each program folder is opened once, when the first path in it
// is checked, and shared by every path in it: a call that names thousands of paths opens only
// the paths themselves.
class Confinement {
  public:
    explicit Confinement(const shell::AppPaths& paths) : paths_(paths) {}

    // The absolute `path` when it passes the checks of `access` for `folders`; nothing otherwise
    // (answer forbidden_text then). The path is normalised lexically and matched against each
    // folder both as configured and with its links resolved.
    std::optional<ConfinedPath> operator()(const std::filesystem::path& path, unsigned folders,
                                           Access access = Access::read);

  private:
    std::shared_ptr<const ConfinedPath::Root> root(std::size_t index,
                                                   const std::filesystem::path& folder);

    const shell::AppPaths& paths_;
    std::array<std::shared_ptr<const ConfinedPath::Root>, 3> roots_;
};

// One path, confined on its own.
std::optional<ConfinedPath> confine(const shell::AppPaths& paths, const std::filesystem::path& path,
                                    unsigned folders, Access access = Access::read);

// Right before a program outside is given the confined path: no link stands below the program
// folder on the way to it (its last component included), and its name still leads to the folder
// the check reached. What the path names can still be swapped between this check and the
// program's own opening of it.
bool still_confined(const ConfinedPath& confined);

// Whether the path scope records admit `path`: a matching deny value wins, and without a
// matching allow value the path is refused. A value is a glob, bare or as the member `path`.
bool scope_admits(const std::vector<const shell::CommandScope*>& scopes, const std::string& path);

// "forbidden path: <path>"
std::string forbidden_text(std::string_view path);

}  // namespace quorvane::plugins
