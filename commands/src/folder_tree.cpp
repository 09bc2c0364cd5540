#include "folder_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "os_error.hpp"

namespace quorvane::commands {
namespace {

// Descriptors kept open at once: enough for the folders an unpack moves between, far below the
// per-process limit the rest of the program shares.
constexpr std::size_t kMaxOpen = 64;

int open_folder_at(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

FolderTree::FolderTree() {
    nodes_.push_back({kTop, {}, {}});
    open_.emplace_back();
}

std::string FolderTree::key(Index parent, std::string_view name) {
    std::string key(reinterpret_cast<const char*>(&parent), sizeof parent);
    key += name;
    return key;
}

FolderTree::Index FolderTree::child(Index parent, std::string_view name) {
    const auto [it, added] =
        numbers_.try_emplace(key(parent, name), static_cast<Index>(nodes_.size()));
    if (added) {
        nodes_.push_back({parent, std::string(name), {}});
        open_.emplace_back();
    }
    return it->second;
}

std::optional<FolderTree::Index> FolderTree::find(Index parent, std::string_view name) const {
    const auto it = numbers_.find(key(parent, name));
    if (it == numbers_.end()) return std::nullopt;
    return it->second;
}

std::string FolderTree::path(Index folder) const {
    std::string path;
    for (; folder != kTop; folder = nodes_[folder].parent) {
        path.insert(0, (path.empty() ? "" : "/") + nodes_[folder].name);
    }
    return path.empty() ? "." : path;
}

Result<int> FolderTree::open(Index folder, Missing missing) {
    if (open_[folder].valid()) return open_[folder].get();
    return open_uncached(folder, missing);
}

Result<int> FolderTree::open_uncached(Index folder, Missing missing) {
    // Iteratively: a hostile archive may nest folders deeper than the stack would like.
    std::vector<Index> chain;
    for (Index at = folder; at != kTop && !open_[at].valid(); at = nodes_[at].parent) {
        chain.push_back(at);
    }
    if (chain.empty()) return failure(folder, EBADF);  // the top was never set
    int parent = open_[nodes_[chain.back()].parent].get();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const int opened = open_in(parent, *it, missing);
        if (opened < 0) return failure(*it, errno);
        parent = opened;
    }
    return parent;
}

void FolderTree::set_disk_name(Index folder, std::string name) {
    nodes_[folder].disk_name = std::move(name);
}

int FolderTree::open_in(int parent, Index folder, Missing missing) {
    const Node& node = nodes_[folder];
    const char* name = (node.disk_name.empty() ? node.name : node.disk_name).c_str();
    FileDescriptor opened(open_folder_at(parent, name));
    if (!opened.valid() && errno == ENOENT && missing == Missing::create) {
        if (::mkdirat(parent, name, 0777) != 0 && errno != EEXIST) return -1;
        opened = FileDescriptor(open_folder_at(parent, name));
    }
    if (!opened.valid()) return -1;
    // The oldest goes; `parent` has been used by now even when it is the one.
    if (opened_order_.size() == kMaxOpen) {
        open_[opened_order_.front()].reset();
        opened_order_.pop_front();
    }
    open_[folder] = std::move(opened);
    opened_order_.push_back(folder);
    return open_[folder].get();
}

Failure FolderTree::failure(Index folder, int error) const {
    // O_NOFOLLOW answers ELOOP for a link, O_DIRECTORY answers ENOTDIR for anything else.
    if (error == ELOOP || error == ENOTDIR) {
        return fail("not a folder (a link or a file): " + path(folder));
    }
    return fail("cannot open folder " + path(folder) + ": " + os_error_text(error));
}

Result<std::vector<bool>> FolderTree::check_existing() {
    // Parents are numbered before their children, so a missing folder is known before its own.
    std::vector<bool> missing(nodes_.size(), false);
    for (Index folder = 1; folder < nodes_.size(); ++folder) {
        const Index parent = nodes_[folder].parent;
        if (missing[parent]) {
            missing[folder] = true;
            continue;
        }
        const auto parent_fd = open(parent, Missing::fail);
        if (!parent_fd) return Failure{parent_fd.error()};
        if (open_[folder].valid()) continue;
        if (open_in(parent_fd.value(), folder, Missing::fail) >= 0) continue;
        if (errno != ENOENT) return failure(folder, errno);
        missing[folder] = true;
    }
    return missing;
}

}  // namespace quorvane::commands
