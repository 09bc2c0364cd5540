// Paths below a folder held open: the kernel's resolution and the walk that stands in for it where
// the kernel has none answer alike, and nothing is ever reached through a link.
#include <fcntl.h>

#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

#include "quorvane/beneath.hpp"
#include "scratch_folder.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Under top, the fixture makes a file, a folder, a link to a folder inside top, a link to a folder
// outside it, a link to a file, and a dangling link aimed at outside/planted. folder holds top
// open as an O_PATH descriptor, the base every call resolves from.
class Beneath : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(top / "a/file", "inside");
        fs::create_directories(top / "a/sub");
        write_file(scratch / "outside/file", "outside");
        fs::create_directory_symlink(top / "a", top / "inner-folder-link");
        fs::create_directory_symlink(scratch / "outside", top / "outer-folder-link");
        fs::create_symlink(top / "a/file", top / "a/file-link");
        fs::create_symlink(scratch / "outside/planted", top / "dangling");
        folder = FileDescriptor(::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(folder.valid());
    }

    test::ScratchFolder scratch;
    fs::path top = scratch / "top";
    FileDescriptor folder;
};

TEST_F(Beneath, TheKernelAndTheWalkOpenAlikeAndFollowNoLink) {
    using Open = std::function<FileDescriptor(int, const fs::path&, int, mode_t)>;
    // Both resolvers run the same table, so a case that passes for one and not the other shows the
    // two disagree.
    const std::pair<const char*, Open> resolvers[] = {
        {"openat2",
         [](int at, const fs::path& p, int f, mode_t m) { return open_beneath(at, p, f, m); }},
        {"walk", [](int at, const fs::path& p, int f,
                    mode_t m) { return open_beneath_by_walk(at, p, f, m); }},
    };
    // Every link on the path gives ELOOP, even one that stays inside top. A .. that climbs out
    // gives EXDEV. An empty path with O_DIRECTORY opens the base itself.
    const struct {
        const char* relative;
        int flags;
        int error;  // 0: opens
    } cases[] = {
        {"a/file", O_RDONLY, 0},
        {"", O_RDONLY | O_DIRECTORY, 0},
        {"a/sub", O_PATH | O_DIRECTORY, 0},
        {"a/new", O_WRONLY | O_CREAT, 0},
        {"inner-folder-link/file", O_RDONLY, ELOOP},
        {"outer-folder-link/file", O_RDONLY, ELOOP},
        {"outer-folder-link/new", O_WRONLY | O_CREAT, ELOOP},
        {"inner-folder-link", O_RDONLY | O_DIRECTORY, ELOOP},
        {"a/file-link", O_RDONLY, ELOOP},
        {"a/file-link", O_PATH, ELOOP},
        {"dangling", O_WRONLY | O_CREAT, ELOOP},
        {"a/missing/file", O_RDONLY, ENOENT},
        {"a/file/below", O_RDONLY, ENOTDIR},
        {"../outside/file", O_RDONLY, EXDEV},
    };
    for (const auto& [name, open] : resolvers) {
        for (const auto& c : cases) {
            // errno is cleared first so a value left by an earlier case can't match an expected
            // error. An open that succeeds scores as 0.
            errno = 0;
            const FileDescriptor opened = open(folder.get(), c.relative, c.flags, 0600);
            EXPECT_EQ(opened.valid() ? 0 : errno, c.error) << name << " " << c.relative;
        }
        // The first resolver created a/new. Removing it makes the second resolver's O_CREAT create
        // the file again instead of opening the one left behind.
        fs::remove(top / "a/new");
    }
    // Neither the dangling link nor the outer link may have led a create to a new file outside
    // top.
    EXPECT_FALSE(fs::exists(scratch / "outside/planted"));
    EXPECT_FALSE(fs::exists(scratch / "outside/new"));
}

// Making and removing folders walk by descriptor: a link on the way fails the making, a link
// inside a removed tree goes as itself, and what it leads to stays.
TEST_F(Beneath, FoldersAreMadeAndRemovedWithoutFollowingLinks) {
    const FileDescriptor made = make_folders_beneath(folder.get(), "a/x/y");
    EXPECT_TRUE(made.valid());
    EXPECT_TRUE(fs::is_directory(top / "a/x/y"));
    errno = 0;
    // A link partway along the path stops the making with ELOOP, and nothing is made outside.
    EXPECT_FALSE(make_folders_beneath(folder.get(), "outer-folder-link/x").valid());
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(fs::exists(scratch / "outside/x"));

    fs::create_directory_symlink(scratch / "outside", top / "a/x/y/out");
    ASSERT_TRUE(remove_tree_at(folder.get(), "a"));
    // symlink_status is used so that a link left behind would still count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(top / "a")));
    EXPECT_EQ(read_file(scratch / "outside/file"), "outside");
    ASSERT_TRUE(remove_tree_at(folder.get(), "outer-folder-link"));
    EXPECT_EQ(read_file(scratch / "outside/file"), "outside");
}

}  // namespace
}  // namespace quorvane
