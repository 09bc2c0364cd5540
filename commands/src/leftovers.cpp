#include "leftovers.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "quorvane/beneath.hpp"
#include "quorvane/commands/commands.hpp"

namespace quorvane::commands {
namespace {

constexpr std::string_view kPrefix = ".qv-";
constexpr std::size_t kIdDigits = 16;

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Removes the entries of the open folder whose names `pick` takes, as remove_leftovers says.
void remove_picked(int folder, const std::function<bool(std::string_view)>& pick) {
    for (const std::string& name : names_at(folder, pick)) {
        struct stat info;
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) remove_tree_at(folder, name);
    }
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

void remove_leftovers(int folder, std::string_view tag) {
    remove_picked(folder, [&](std::string_view name) { return is_temporary_name(name, tag); });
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
    // One listing for the temporaries of both kinds.
    const Workplace workplace(opened.get(), [&] {
        remove_picked(opened.get(), [](std::string_view name) {
            return is_temporary_name(name, "download") || is_temporary_name(name, "unpack");
        });
    });
}

}  // namespace quorvane::commands
