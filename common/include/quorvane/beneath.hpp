#pragma once
// Paths below a folder held open, reached without ever following a link. A path that was checked
// is then used through the descriptors its folder gives, never looked up by name again: a folder
// swapped for a link after the check makes the use fail instead of leading it elsewhere.
//
// Every function answers an invalid descriptor (or false) with errno set when it fails; ELOOP
// says that a link stood where the path goes.
#include <dirent.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/file_descriptor.hpp"

namespace quorvane {

// `relative` below the open folder `folder`, opened with `flags` (O_CLOEXEC added; `mode` for a
// file it creates). `relative` is lexically normal, without ".." and not absolute; empty stands
// for `folder` itself. No link is followed on the way nor at the end, so the path cannot leave
// `folder`. The kernel resolves it in one call (openat2); where it cannot, a walk does.
FileDescriptor open_beneath(int folder, const std::filesystem::path& relative, int flags,
                            mode_t mode = 0);
// The walk open_beneath falls back to: one component at a time, each opened in the one before it
// with O_NOFOLLOW.
FileDescriptor open_beneath_by_walk(int folder, const std::filesystem::path& relative, int flags,
                                    mode_t mode = 0);

// The folder `name` in the open folder `parent`, made when missing (O_RDONLY | O_DIRECTORY).
FileDescriptor open_or_make_folder_at(int parent, const char* name);
// `relative` (as for open_beneath) made as a folder below `folder`, with every missing folder on
// the way, each made and opened in the one before it; the last one opened.
FileDescriptor make_folders_beneath(int folder, const std::filesystem::path& relative);

// Removes the entry `name` of the open folder `folder`, and when it is a folder everything below
// it. Folders are walked by descriptor, never by path; a link is removed as itself.
bool remove_tree_at(int folder, const std::string& name);

// A listing of an open folder, closed with it.
struct ListingCloser {
    void operator()(DIR* listing) const { ::closedir(listing); }
};
using Listing = std::unique_ptr<DIR, ListingCloser>;
// A listing over the open folder `folder`, which it takes over; null (errno set) when `folder` is
// invalid or cannot be listed.
Listing listing_of(FileDescriptor folder);

// The names in the open folder `folder` (which stays open, its position untouched) that `keep`
// picks, "." and ".." left out; none when it cannot be listed.
std::vector<std::string> names_at(int folder, const std::function<bool(std::string_view)>& keep);

}  // namespace quorvane
