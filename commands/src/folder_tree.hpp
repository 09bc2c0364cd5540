#pragma once
// The folders below an unpack's destination, each named once and opened relative to its parent's
// descriptor without following links: an unpack never writes through a link it finds in the
// destination, and a path is walked once per folder instead of once per file.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "file_descriptor.hpp"
#include "quorvane/result.hpp"

namespace quorvane::commands {

class FolderTree {
  public:
    using Index = std::uint32_t;
    static constexpr Index kTop = 0;  // the folder given to set_top

    FolderTree();
    // The folder the tree hangs from; set before anything is opened.
    void set_top(FileDescriptor top) { open_[kTop] = std::move(top); }
    FolderTree(const FolderTree&) = delete;
    FolderTree& operator=(const FolderTree&) = delete;

    // The folder `name` (one path component) inside `parent`, numbered when first named. Parents
    // are numbered before their children.
    Index child(Index parent, std::string_view name);
    // The folder `name` inside `parent`, when it was named.
    std::optional<Index> find(Index parent, std::string_view name) const;
    std::size_t size() const { return nodes_.size(); }
    Index parent(Index folder) const { return nodes_[folder].parent; }
    const std::string& name(Index folder) const { return nodes_[folder].name; }
    // Its path below the top folder, for messages.
    std::string path(Index folder) const;

    enum class Missing { create, fail };
    // A descriptor of the folder, by default created with its missing parents when absent.
    // Borrowed: it stays open at least until the next call. A link or anything else but a folder
    // where a folder goes fails.
    Result<int> open(Index folder, Missing missing = Missing::create);

    // The name the folder has on the disk for now, when it differs from its own: a new folder
    // is filled under a temporary name and then renamed as a whole. Empty: its own name again.
    void set_disk_name(Index folder, std::string name);
    const std::string& disk_name(Index folder) const {
        return nodes_[folder].disk_name.empty() ? nodes_[folder].name : nodes_[folder].disk_name;
    }

    // Which of the named folders do not exist yet, by number (the top always does). Fails when a
    // link or anything else but a folder stands where one of them goes; creates nothing.
    Result<std::vector<bool>> check_existing();

  private:
    struct Node {
        Index parent;
        std::string name;
        std::string disk_name;  // empty: `name`
    };

    Result<int> open_uncached(Index folder, Missing missing);
    // The descriptor of `folder` opened in `parent`, or -1 with errno set.
    int open_in(int parent, Index folder, Missing missing);
    Failure failure(Index folder, int error) const;
    static std::string key(Index parent, std::string_view name);

    std::vector<Node> nodes_;
    std::unordered_map<std::string, Index> numbers_;  // parent number's bytes + name
    std::vector<FileDescriptor> open_;                // by number; most are closed
    std::deque<Index> opened_order_;                  // oldest first
};

}  // namespace quorvane::commands
