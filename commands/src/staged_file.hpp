#pragma once
// A file written beside its final place under an unused temporary name and put in place by
// renaming it over the target. Whoever reads the target sees the old content or the new one whole,
// a program that has the old file open or mapped keeps the old content, and a write that fails
// leaves the target as it was.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file_descriptor.hpp"
#include "folder_tree.hpp"
#include "quorvane/result.hpp"

namespace quorvane::commands {

// Writes all of `data` to `file`; fails with the system's text.
Status write_all(int file, const void* data, std::size_t size);

// Starts writing the file's content to the disk without waiting for it, for a file that a later
// flush of its whole file system (StagedSet::publish) makes durable: that flush then finds most of
// the work done while the rest of the set was still being written.
void start_writeback(int file);

class StagedFile {
  public:
    // When the content is flushed to the disk. It must be before the rename: otherwise a power cut
    // soon after it can leave the target empty or truncated (the updater replaces the program that
    // starts the game this way). `now`: written back while it is being written, flushed at close.
    // `by_publisher`: a set of many files is flushed once, by StagedSet::publish, which costs far
    // less than one flush per file; the write-back starts at close (start_writeback), so that
    // little is left to wait for then.
    enum class Sync { now, by_publisher };

    // Creates ".qv-<tag>-<16 hex digits>" in the folder open as `folder`, which must stay open
    // while this object lives. `mode` applies as far as the umask allows. Fails with the system's
    // text.
    static Result<StagedFile> create(int folder, std::string_view tag, mode_t mode, Sync sync);
    static std::string temporary_name(std::string_view tag, std::uint64_t id);

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    // Removes the file unless it was published or handed on.
    ~StagedFile();

    int descriptor() const { return file_.get(); }
    // Fails with the system's text.
    Status write(const void* data, std::size_t size);
    // Ends writing; delayed write errors (quota, network file systems) surface here too.
    Status close();
    // Renames the closed file over `name` in its folder and syncs the folder.
    Status publish(std::string_view name);
    // Gives up ownership of the closed file; it keeps temporary_name(tag, id).
    std::uint64_t hand_on();

  private:
    StagedFile(int folder, std::string name, std::uint64_t id, FileDescriptor file, Sync sync);
    Status write_back();

    int folder_;
    std::string name_;
    std::uint64_t id_;
    FileDescriptor file_;
    Sync sync_;
    bool write_back_;  // Sync::now, where the system offers it: starts the disk every few MiB
    std::uint64_t written_ = 0;
    std::uint64_t writing_back_ = 0;  // bytes before this are on their way to the disk
    bool owned_ = true;
};

// Closed staged files and new folders filled under temporary names, in the folders of a
// FolderTree, put in place together once all of them exist. Each file takes a few bytes: an archive
// may hold tens of thousands of files. What lies inside a staged folder is not kept at all.
class StagedSet {
  public:
    StagedSet(FolderTree& folders, std::string tag) : folders_(folders), tag_(std::move(tag)) {}
    StagedSet(const StagedSet&) = delete;
    StagedSet& operator=(const StagedSet&) = delete;
    // Removes the temporaries of the files and folders that were not published.
    ~StagedSet();

    // Notes the file system `folder` lies on, before anything staged is written there: the flush
    // of publish then hears of every write-back failure on it since. Fails with the system's text.
    Status watch(FolderTree::Index folder);

    // `file` must have been created with Sync::by_publisher in `folder`, and closed.
    void add(StagedFile file, FolderTree::Index folder, std::string_view name);

    // Creates `folder`, which must not exist yet, under a temporary name in its parent (which
    // must): whatever is written into it, files under their own names and folders, stays out of
    // sight until publish renames it. Fails with the system's text.
    Status add_folder(FolderTree::Index folder);

    // Flushes what was staged to the disk, then renames each file over its name and each staged
    // folder to its name, and syncs each folder that holds a renamed entry.
    //
    // Renames are one at a time: there is no way to replace several files at once. When one fails
    // midway (a folder put where a file goes meanwhile, a disk error), publishing stops there and
    // the failure is answered: the files and folders renamed before it hold their new content,
    // every other target keeps its old content, and no target is ever partly written, so the old
    // files stay usable as they are. The temporaries that were not published are removed. The
    // caller reports the failure, and so the new version is never recorded as installed; running
    // the same unpack again completes it. A folder that cannot be synced fails it the same way:
    // everything is renamed then, but a power cut could still undo it.
    Status publish();

  private:
    struct Staged {
        std::uint64_t id;
        FolderTree::Index folder;
        std::uint32_t name;  // offset in names_
    };

    Status rename_folders();
    Status sync_renamed();
    void remove_folders();

    FolderTree& folders_;
    std::string tag_;
    std::vector<Staged> staged_;
    std::size_t published_ = 0;  // staged_ before this are in place
    std::string names_;          // final names, each ended by '\0'
    std::vector<FolderTree::Index> folders_staged_;
    std::size_t folders_published_ = 0;
    std::vector<bool> watched_;  // by folder number
    // One descriptor for each file system written to, opened before the first write there.
    std::vector<std::pair<dev_t, FileDescriptor>> file_systems_;
};

}  // namespace quorvane::commands
