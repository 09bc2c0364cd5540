// Staged files put in place together: what a failure halfway through leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "folder_tree.hpp"
#include "staged_file.hpp"
#include "unpack_support.hpp"

namespace quorvane::test {
namespace {

using commands::FileDescriptor;
using commands::FolderTree;
using commands::StagedFile;
using commands::StagedSet;

// The staged files are renamed in the order they were added, so "a" is replaced, "b" fails, and
// "c" is never reached. The expected snapshot shows that publish undoes nothing already renamed
// and stops at the first failure. It also shows that no temporary is left, including the one
// staged for "c".
TEST(StagedSet, RenameFailingMidwayLeavesEveryFileWholeAndNoTemporary) {
    ScratchFolder work;
    // Each target starts as "old <name>", so the final snapshot can tell a replaced file from an
    // untouched one.
    for (const char* name : {"a", "b", "c"}) write_file(work / name, std::string("old ") + name);
    {
        FolderTree folders;
        folders.set_top(FileDescriptor(::open(work.path().c_str(), O_RDONLY | O_DIRECTORY)));
        StagedSet set(folders, "unpack");
        for (const char* name : {"a", "b", "c"}) {
            // Each file is written and closed before the set takes it by move. The set then owns
            // it and later renames it to `name` in the top folder.
            auto file = StagedFile::create(folders.open(FolderTree::kTop).value(), "unpack", 0666,
                                           StagedFile::Sync::by_publisher);
            ASSERT_TRUE(file.ok()) << file.error();
            const std::string content = std::string("new ") + name;
            ASSERT_TRUE(file.value().write(content.data(), content.size()).ok());
            ASSERT_TRUE(file.value().close().ok());
            set.add(std::move(file).value(), FolderTree::kTop, name);
        }
        // The staged "new b" disappears before it is renamed, so the second rename fails.
        for (const auto& item : fs::directory_iterator(work.path())) {
            if (read_file(item.path()) == "new b") fs::remove(item.path());
        }

        const Status published = set.publish();
        ASSERT_FALSE(published.ok());
        // The error names the target relative to the top folder, as "./b".
        EXPECT_NE(published.error().find("cannot replace ./b"), std::string::npos)
            << published.error();
    }
    EXPECT_EQ(snapshot(work.path()),
              (std::map<std::string, std::string>{
                  {"a", "file:new a"}, {"b", "file:old b"}, {"c", "file:old c"}}));
}

// A folder of the staged folder's name appears before publishing: the files renamed before it
// hold their new content, the folder found stays as it is, and the staged one is removed with
// everything in it.
TEST(StagedSet, FolderRenameFailingKeepsWhatItFoundAndLeavesNoTemporary) {
    ScratchFolder work;
    write_file(work / "a", "old a");
    {
        FolderTree folders;
        folders.set_top(FileDescriptor(::open(work.path().c_str(), O_RDONLY | O_DIRECTORY)));
        // Neither folder exists on disk yet. `deeper` is a child of `fresh`, so staging `fresh`
        // carries `deeper` along inside it.
        const FolderTree::Index fresh = folders.child(FolderTree::kTop, "new");
        const FolderTree::Index deeper = folders.child(fresh, "deeper");
        StagedSet set(folders, "unpack");
        ASSERT_TRUE(set.add_folder(fresh).ok());
        for (const FolderTree::Index folder : {fresh, deeper}) {
            // O_EXCL makes sure each "f" is a new file created inside the staged folder, not one
            // found there.
            const FileDescriptor file(
                ::openat(folders.open(folder).value(), "f", O_WRONLY | O_CREAT | O_EXCL, 0666));
            ASSERT_TRUE(file.valid());
            ASSERT_TRUE(commands::write_all(file.get(), "new f", 5).ok());
        }
        auto file = StagedFile::create(folders.open(FolderTree::kTop).value(), "unpack", 0666,
                                       StagedFile::Sync::by_publisher);
        ASSERT_TRUE(file.ok()) << file.error();
        ASSERT_TRUE(file.value().write("new a", 5).ok());
        ASSERT_TRUE(file.value().close().ok());
        // "a" is added after the folder, yet the expected snapshot holds its new content. So
        // publish renames it before it reaches the folder, and the folder's failure does not undo
        // it.
        set.add(std::move(file).value(), FolderTree::kTop, "a");
        // This makes a real "new" folder at the staged folder's target name after staging, so
        // renaming the staged folder over it fails.
        write_file(work / "new" / "theirs", "made meanwhile");

        const Status published = set.publish();
        ASSERT_FALSE(published.ok());
        EXPECT_NE(published.error().find("cannot replace new"), std::string::npos)
            << published.error();
    }
    // Neither "new/f" nor "new/deeper" is present, so the staged folder was removed along with its
    // contents, while "theirs" stays.
    EXPECT_EQ(snapshot(work.path()),
              (std::map<std::string, std::string>{
                  {"a", "file:new a"}, {"new", "folder"}, {"new/theirs", "file:made meanwhile"}}));
}

}  // namespace
}  // namespace quorvane::test
