#include "folder_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "os_error.hpp"

namespace quorvane::commands {
namespace {

// Descriptors kept open at once: enough for the folders an unpack moves between, far below the
// per-process limit the rest of the program shares.
constexpr std::size_t kMaxOpen = 64;

int open_folder_at(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

FolderTree::FolderTree(FileDescriptor top) {
    nodes_.push_back({kTop, {}});
    open_.push_back(std::move(top));
}

FolderTree::Index FolderTree::child(Index parent, std::string_view name) {
    std::string key(reinterpret_cast<const char*>(&parent), sizeof parent);
    key += name;
    const auto [it, added] =
        numbers_.try_emplace(std::move(key), static_cast<Index>(nodes_.size()));
    if (added) {
        nodes_.push_back({parent, std::string(name)});
        open_.emplace_back();
    }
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
    for (Index at = folder; !open_[at].valid(); at = nodes_[at].parent) chain.push_back(at);
    int parent = open_[nodes_[chain.back()].parent].get();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const char* name = nodes_[*it].name.c_str();
        FileDescriptor opened(open_folder_at(parent, name));
        if (!opened.valid() && errno == ENOENT && missing == Missing::create) {
            if (::mkdirat(parent, name, 0777) != 0 && errno != EEXIST) {
                return fail("cannot create folder " + path(*it) + ": " + os_error_text(errno));
            }
            opened = FileDescriptor(open_folder_at(parent, name));
        }
        if (!opened.valid()) {
            return fail("cannot open folder " + path(*it) + ": " + os_error_text(errno));
        }
        if (opened_order_.size() == kMaxOpen) {
            open_[opened_order_.front()].reset();
            opened_order_.pop_front();
        }
        parent = opened.get();
        open_[*it] = std::move(opened);
        opened_order_.push_back(*it);
    }
    return parent;
}

}  // namespace quorvane::commands
