// What an unpack does to the destination: folders, replacement, modes and times, failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quorvane/commands/commands.hpp"
#include "sevenzip_extract.hpp"
#include "unpack_support.hpp"

namespace quorvane::test {
namespace {

using commands::unpack_archive;
using commands::sevenzip::relative_target;

// Backslashes become slashes, and empty or "." parts are dropped, so "." and "./" give the empty
// path, meaning the destination itself. Rejected are empty names, absolute paths with either
// separator, any ".." part, a drive letter with a colon at the start ("C:x", "z:/x"), and UNC or
// "\\?\" prefixes. A colon elsewhere is kept, as in "ab:c" and "a/C:x".
TEST(UnpackNames, RelativeTargets) {
    const std::pair<const char*, const char*> allowed[] = {
        {"a.txt", "a.txt"},
        {"a/b/c.txt", "a/b/c.txt"},
        {"a\\b\\c.txt", "a/b/c.txt"},
        {"dir/", "dir"},
        {"a//b", "a/b"},
        {"a/./b", "a/b"},
        {"...", "..."},
        {"..a/b..", "..a/b.."},
        {"ab:c", "ab:c"},
        {"a/C:x", "a/C:x"},
        {"ü ñ/日本", "ü ñ/日本"},
        {".", ""},
        {"./", ""},
    };
    for (const auto& [name, expected] : allowed) {
        const auto target = relative_target(name);
        ASSERT_TRUE(target.has_value()) << name;
        EXPECT_EQ(target->string(), expected) << name;
    }
    for (const char* name : {"", "/", "\\", "/abs", "\\abs", "..", "../x", "a/../b", "a\\..\\b",
                             "C:\\x", "C:x", "z:/x", "\\\\srv\\share\\x", "\\\\?\\C:\\x"}) {
        EXPECT_FALSE(relative_target(name).has_value()) << name;
    }
}

TEST(UnpackArchive, EmptyArchiveCreatesTheDestination) {
    ScratchFolder work;
    // A signature header that points at no header at all: what an archive of nothing is.
    std::string empty = std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8) + std::string(24, '\0');
    // The start-header CRC covers the 20 bytes from offset 12 and is stored little-endian at
    // offset 8, so the reader gets past the checksum.
    store_le32(empty, 8, crc32(empty, 12, 20));
    write_file(work / "empty.7z", empty);
    // Both "a" and "a/b" are missing, so even an empty archive must create every missing parent of
    // the destination.
    const Status result = unpack_archive(work / "empty.7z", {work / "a" / "b"});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(fs::is_directory(work / "a" / "b"));
}

TEST(UnpackArchive, FileTwoLevelsDeepWithoutFolderEntries) {
    ScratchFolder work;
    write_file(work / "src" / "a" / "b" / "c.txt", "deep");
    sevenzip({"a", (work / "a.7z").string(), "a/b/c.txt"}, work / "src");
    // This guard proves the archive really has no entry for "a/b". The unpack must then make the
    // folders "a" and "a/b" from the file's path alone.
    ASSERT_EQ(sevenzip({"l", "-slt", (work / "a.7z").string()}, work.path()).find("Path = a/b\n"),
              std::string::npos);
    ASSERT_TRUE(unpack_archive(work / "a.7z", {work / "out"}).ok());
    EXPECT_EQ(snapshot(work / "out"),
              (std::map<std::string, std::string>{
                  {"a", "folder"}, {"a/b", "folder"}, {"a/b/c.txt", "file:deep"}}));
}

// "saves/slot1" is not in the archive and must survive, while "game.exe" is replaced. The second
// run unpacks over its own output and must give the same tree. The archive bytes must stay
// unchanged.
TEST(UnpackArchive, ReplacesNamedFilesKeepsOthersAndRepeats) {
    ScratchFolder work;
    write_file(work / "src" / "game.exe", machine_code(50000));
    write_file(work / "src" / "data" / "level.dat", text(3000));
    sevenzip({"a", (work / "a.7z").string(), "."}, work / "src");
    const std::string archive_bytes = read_file(work / "a.7z");
    write_file(work / "out" / "game.exe", "old version");
    write_file(work / "out" / "saves" / "slot1", "player progress");

    auto expected = snapshot(work / "src");
    expected["saves"] = "folder";
    expected["saves/slot1"] = "file:player progress";
    for (int run = 0; run < 2; ++run) {
        const Status result = unpack_archive(work / "a.7z", {work / "out"});
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(snapshot(work / "out"), expected);
    }
    EXPECT_EQ(read_file(work / "a.7z"), archive_bytes);
}

// A running program keeps the file it opened; the new content arrives under the same name.
TEST(UnpackArchive, OpenOldFileKeepsItsContent) {
    ScratchFolder work;
    write_file(work / "src" / "launcher", "new build");
    sevenzip({"a", (work / "a.7z").string(), "launcher"}, work / "src");
    write_file(work / "out" / "launcher", "old build");
    // This descriptor is opened on the old file before the unpack. Reading "old build" through it
    // afterwards shows that the new content went into a different file renamed over the name, not
    // written into the old one.
    const int fd = ::open((work / "out" / "launcher").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);

    ASSERT_TRUE(unpack_archive(work / "a.7z", {work / "out"}).ok());
    char buffer[32] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "old build");
    EXPECT_EQ(read_file(work / "out" / "launcher"), "new build");
}

// Also for files written into a folder the unpack makes ("bin").
TEST(UnpackArchive, KeepsExecuteBitsAndModificationTimes) {
    ScratchFolder work;
    // The first entry is the access time and the second the modification time. The half second
    // checks that nanoseconds survive.
    const timespec times[2] = {{981'173'106, 0}, {981'173'106, 500'000'000}};  // 2001-02-03
    for (const char* folder : {".", "bin"}) {
        write_file(work / "src" / folder / "tool", "#!/bin/sh\n");
        write_file(work / "src" / folder / "readme.txt", "text");
        // Only "tool" is executable, so the checks below can tell a kept execute bit from one that
        // was added to every file.
        fs::permissions(work / "src" / folder / "tool", fs::perms(0755));
        fs::permissions(work / "src" / folder / "readme.txt", fs::perms(0644));
        ASSERT_EQ(::utimensat(AT_FDCWD, (work / "src" / folder / "tool").c_str(), times, 0), 0);
    }
    sevenzip({"a", (work / "a.7z").string(), "."}, work / "src");

    ASSERT_TRUE(unpack_archive(work / "a.7z", {work / "out"}).ok());
    for (const char* folder : {".", "bin"}) {
        SCOPED_TRACE(folder);
        struct stat tool {};
        struct stat readme {};
        ASSERT_EQ(::stat((work / "out" / folder / "tool").c_str(), &tool), 0);
        ASSERT_EQ(::stat((work / "out" / folder / "readme.txt").c_str(), &readme), 0);
        // Only the owner's execute bit is required for "tool", while "readme.txt" must have no
        // execute bit at all.
        EXPECT_NE(tool.st_mode & S_IXUSR, 0u);
        EXPECT_EQ(readme.st_mode & 0111, 0u);
        EXPECT_EQ(tool.st_mtim.tv_sec, 981'173'106);
        EXPECT_EQ(tool.st_mtim.tv_nsec, 500'000'000);
    }
}

TEST(UnpackArchive, UnwritableTargetsFail) {
    ScratchFolder work;
    write_file(work / "src" / "a.txt", "content");
    sevenzip({"a", (work / "a.7z").string(), "a.txt"}, work / "src");

    // A non-empty folder sits where the file "a.txt" would go. The later check requires "child" to
    // survive the unpack.
    fs::create_directories(work / "folder-in-the-way" / "a.txt" / "child");
    Status result = unpack_archive(work / "a.7z", {work / "folder-in-the-way"});
    EXPECT_EQ(result.ok() ? "" : result.error(), "complete");
    EXPECT_TRUE(fs::exists(work / "folder-in-the-way" / "a.txt" / "child"));

    // Here the destination itself is an existing regular file, whose content must stay "x".
    write_file(work / "file-in-the-way", "x");
    result = unpack_archive(work / "a.7z", {work / "file-in-the-way"});
    EXPECT_EQ(result.ok() ? "" : result.error(), "complete");
    EXPECT_EQ(read_file(work / "file-in-the-way"), "x");
}

TEST(UnpackArchive, ReadOnlyTargetIsNotReplaced) {
    // Root passes permission checks regardless of mode bits, so the read-only file would prove
    // nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    ScratchFolder work;
    write_file(work / "src" / "a.txt", "content");
    sevenzip({"a", (work / "a.7z").string(), "a.txt"}, work / "src");
    write_file(work / "out" / "a.txt", "locked");
    // The mode is 0444, so no one may write to "a.txt". The file must keep "locked" after the
    // unpack.
    fs::permissions(work / "out" / "a.txt", fs::perms(0444));
    const Status result = unpack_archive(work / "a.7z", {work / "out"});
    EXPECT_EQ(result.ok() ? "" : result.error(), "complete");
    EXPECT_EQ(read_file(work / "out" / "a.txt"), "locked");
}

}  // namespace
}  // namespace quorvane::test
