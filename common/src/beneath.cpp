#include "quorvane/beneath.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

namespace quorvane {
namespace fs = std::filesystem;

namespace {

// Set once the kernel has answered that it has no openat2 (older than 5.6).
std::atomic<bool> kernel_lacks_openat2 = false;

// The path's components; false (errno EXDEV) for one that would climb out.
bool components(const fs::path& relative, std::vector<std::string>& parts) {
    for (const auto& part : relative) {
        if (part.empty() || part == ".") continue;
        if (part == ".." || part.has_root_directory()) {
            errno = EXDEV;
            return false;
        }
        parts.push_back(part.native());
    }
    return true;
}

// After `name` in `parent` failed to open with errno ENOTDIR: O_DIRECTORY with O_NOFOLLOW
// answers that for a link too, which callers must tell from a file.
void explain_not_a_folder(int parent, const char* name) {
    struct stat info {};
    if (errno == ENOTDIR && ::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode)) {
        errno = ELOOP;
    } else {
        errno = ENOTDIR;
    }
}

int open_folder_at(int parent, const char* name, int flags) {
    const int fd = ::openat(parent, name, flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOTDIR) explain_not_a_folder(parent, name);
    return fd;
}

// The kernel's own walk: RESOLVE_BENEATH keeps it below `folder`, RESOLVE_NO_SYMLINKS refuses
// every link (ELOOP), the last component's included. -1 with errno ENOSYS where the kernel has no
// openat2, EAGAIN where it asks to be tried again.
int openat2_beneath(int folder, const char* path, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<unsigned>(flags);
    // Any other mode is refused.
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) how.mode = mode;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    long fd;
    do {
        fd = ::syscall(SYS_openat2, folder, path, &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    return static_cast<int>(fd);
}

}  // namespace

FileDescriptor open_beneath(int folder, const fs::path& relative, int flags, mode_t mode) {
    flags |= O_CLOEXEC;
    if (!kernel_lacks_openat2.load(std::memory_order_relaxed)) {
        const char* path = relative.empty() ? "." : relative.c_str();
        FileDescriptor opened(openat2_beneath(folder, path, flags, mode));
        if (opened.valid()) return opened;
        // A container's system call filter may answer EPERM for a call it does not know.
        if (errno == ENOSYS) kernel_lacks_openat2 = true;
        if (errno != ENOSYS && errno != EPERM && errno != EAGAIN) return opened;
    }
    return open_beneath_by_walk(folder, relative, flags, mode);
}

FileDescriptor open_beneath_by_walk(int folder, const fs::path& relative, int flags, mode_t mode) {
    flags |= O_CLOEXEC;
    std::vector<std::string> parts;
    if (!components(relative, parts)) return FileDescriptor();
    if (parts.empty()) return FileDescriptor(::openat(folder, ".", flags, mode));
    FileDescriptor held;
    int at = folder;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        FileDescriptor next(open_folder_at(at, parts[i].c_str(), O_PATH));
        if (!next.valid()) return next;
        held = std::move(next);
        at = held.get();
    }
    const char* name = parts.back().c_str();
    FileDescriptor last(::openat(at, name, flags | O_NOFOLLOW, mode));
    if (!last.valid()) {
        if (errno == ENOTDIR && (flags & O_DIRECTORY)) explain_not_a_folder(at, name);
        return last;
    }
    // With O_PATH, O_NOFOLLOW opens a link itself rather than failing.
    struct stat info {};
    if ((flags & O_PATH) && (::fstat(last.get(), &info) != 0 || S_ISLNK(info.st_mode))) {
        last.reset();
        errno = ELOOP;
    }
    return last;
}

FileDescriptor open_or_make_folder_at(int parent, const char* name) {
    FileDescriptor opened(open_folder_at(parent, name, O_RDONLY));
    if (opened.valid() || errno != ENOENT) return opened;
    if (::mkdirat(parent, name, 0777) != 0 && errno != EEXIST) return FileDescriptor();
    return FileDescriptor(open_folder_at(parent, name, O_RDONLY));
}

FileDescriptor make_folders_beneath(int folder, const fs::path& relative) {
    std::vector<std::string> parts;
    if (!components(relative, parts)) return FileDescriptor();
    FileDescriptor held(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const auto& part : parts) {
        if (!held.valid()) break;
        held = open_or_make_folder_at(held.get(), part.c_str());
    }
    return held;
}

Listing listing_of(FileDescriptor folder) {
    if (!folder.valid()) return nullptr;
    Listing listing(::fdopendir(folder.get()));
    if (listing) folder.release();
    return listing;
}

bool remove_tree_at(int folder, const std::string& name) {
    struct Level {
        Listing listing;
        std::string name;  // in the level above
    };
    // One open folder a level: a tree deeper than the descriptors allow fails (EMFILE).
    std::vector<Level> levels;
    auto descend = [&levels](int parent, const char* name) {
        Listing listing = listing_of(FileDescriptor(open_folder_at(parent, name, O_RDONLY)));
        if (!listing) return false;
        levels.push_back({std::move(listing), name});
        return true;
    };
    // A folder that became something else since it was looked at is removed as that.
    auto remove_entry = [&descend](int parent, const char* name, bool is_folder) {
        if (is_folder && descend(parent, name)) return true;
        if (is_folder && errno != ENOTDIR && errno != ELOOP) return errno == ENOENT;
        if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) return true;
        return errno == EISDIR && descend(parent, name);
    };

    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISDIR(info.st_mode)) return ::unlinkat(folder, name.c_str(), 0) == 0;
    if (!descend(folder, name.c_str())) return false;
    while (!levels.empty()) {
        DIR* listing = levels.back().listing.get();
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry) {
            if (errno != 0) return false;
            const std::string done = std::move(levels.back().name);
            levels.pop_back();
            const int parent = levels.empty() ? folder : ::dirfd(levels.back().listing.get());
            if (::unlinkat(parent, done.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
                return false;
            }
            continue;
        }
        const std::string_view entry_name = entry->d_name;
        if (entry_name == "." || entry_name == "..") continue;
        const int at = ::dirfd(listing);
        bool is_folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            is_folder = ::fstatat(at, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISDIR(info.st_mode);
        }
        if (!remove_entry(at, entry->d_name, is_folder)) return false;
    }
    return true;
}

std::vector<std::string> names_at(int folder, const std::function<bool(std::string_view)>& keep) {
    std::vector<std::string> names;
    // A listing of its own: the caller's descriptor keeps its position.
    const Listing listing =
        listing_of(FileDescriptor(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (!listing) return names;
    while (const dirent* item = ::readdir(listing.get())) {
        const std::string_view name = item->d_name;
        if (name != "." && name != ".." && keep(name)) names.emplace_back(name);
    }
    return names;
}

}  // namespace quorvane
