#include "leftovers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "quorvane/commands/commands.hpp"
#include "staged_file.hpp"

namespace quorvane::commands {
namespace {

constexpr std::string_view kPrefix = ".qv-";
constexpr std::size_t kIdDigits = 16;

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The names in the folder open as `folder` (which stays open) that `keep` picks.
template <typename Keep>
std::vector<std::string> names_in(int folder, Keep keep) {
    std::vector<std::string> names;
    DIR* listing = ::fdopendir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing == nullptr) return names;
    while (const dirent* item = ::readdir(listing)) {
        const std::string_view name = item->d_name;
        if (name != "." && name != ".." && keep(name)) names.emplace_back(name);
    }
    ::closedir(listing);
    return names;
}

// Moves the folder `name` in `from` into `to` under a fresh temporary name, which it answers
// (empty when it could not be moved).
std::string move_up(int from, const std::string& name, int to, std::string_view tag) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string fresh = StagedFile::temporary_name(tag, random_id());
        if (::renameat2(from, name.c_str(), to, fresh.c_str(), RENAME_NOREPLACE) == 0) return fresh;
        // A file system that cannot promise not to replace: a name of 64 random bits is free.
        if (errno == EINVAL && ::renameat(from, name.c_str(), to, fresh.c_str()) == 0) return fresh;
        if (errno != EEXIST) break;
    }
    return {};
}

}  // namespace

bool is_temporary_name(std::string_view name, std::string_view tag) {
    if (name.size() != kPrefix.size() + tag.size() + 1 + kIdDigits) return false;
    if (!name.starts_with(kPrefix) || name.substr(kPrefix.size(), tag.size()) != tag) return false;
    if (name[kPrefix.size() + tag.size()] != '-') return false;
    for (const char c : name.substr(name.size() - kIdDigits)) {
        if (!is_hex_digit(c)) return false;
    }
    return true;
}

// A leftover folder is emptied one level at a time: the folders inside it are moved up into
// `folder` under temporary names of their own and emptied in turn. Every folder is thus opened
// in `folder` without following links, however deep the tree, and with one descriptor at a time.
void remove_leftovers(int folder, std::string_view tag) {
    std::vector<std::string> pending =
        names_in(folder, [&](std::string_view name) { return is_temporary_name(name, tag); });
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        struct stat info;
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(info.st_mode)) {
            ::unlinkat(folder, name.c_str(), 0);
            continue;
        }
        if (!S_ISDIR(info.st_mode)) continue;
        const FileDescriptor inside(
            ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inside.valid()) continue;
        for (const std::string& item :
             names_in(inside.get(), [](std::string_view) { return true; })) {
            // Anything but a folder goes at once; a link goes itself.
            if (::unlinkat(inside.get(), item.c_str(), 0) == 0 || errno != EISDIR) continue;
            std::string moved = move_up(inside.get(), item, folder, tag);
            if (!moved.empty()) pending.push_back(std::move(moved));
        }
        ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    }
}

Workplace::Workplace(int folder, const std::function<void()>& clean)
    : lock_(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!lock_.valid()) return;
    if (::flock(lock_.get(), LOCK_EX | LOCK_NB) == 0) clean();
    // Shared from here on. The change may let go of the lock for a moment: nothing of this
    // command exists yet, so whoever cleans meanwhile finds nothing of it, and this waits until
    // they are done.
    while (::flock(lock_.get(), LOCK_SH) != 0 && errno == EINTR) {
    }
}

void clear_leftovers(const std::filesystem::path& folder) {
    // One of the program's own folders: opened as it is, wherever the player keeps it.
    const FileDescriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.valid()) return;
    const Workplace workplace(opened.get(), [&] {
        for (const char* tag : {"download", "unpack"}) remove_leftovers(opened.get(), tag);
    });
}

}  // namespace quorvane::commands
