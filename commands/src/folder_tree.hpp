#pragma once
// The folders below an unpack's destination, each named once and opened relative to its parent's
// descriptor: a path is walked once per folder instead of once per file, and what stands at a
// folder's place is looked at on the descriptor that is then used.
#include <cstdint>
#include <deque>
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
    static constexpr Index kTop = 0;  // the folder the tree was made with

    explicit FolderTree(FileDescriptor top);
    FolderTree(const FolderTree&) = delete;
    FolderTree& operator=(const FolderTree&) = delete;

    // The folder `name` (one path component) inside `parent`, numbered when first named. Parents
    // are numbered before their children.
    Index child(Index parent, std::string_view name);
    std::size_t size() const { return nodes_.size(); }
    // Its path below the top folder, for messages.
    std::string path(Index folder) const;

    enum class Missing { create, fail };
    // A descriptor of the folder, by default created with its missing parents when absent.
    // Borrowed: it stays open at least until the next call.
    Result<int> open(Index folder, Missing missing = Missing::create);

  private:
    struct Node {
        Index parent;
        std::string name;
    };

    Result<int> open_uncached(Index folder, Missing missing);

    std::vector<Node> nodes_;
    std::unordered_map<std::string, Index> numbers_;  // parent number's bytes + name
    std::vector<FileDescriptor> open_;                // by number; most are closed
    std::deque<Index> opened_order_;                  // oldest first
};

}  // namespace quorvane::commands
