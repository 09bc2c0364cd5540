/*
 * Checks get_file_md5 by opening each path with kReadFlags and comparing its digest with known
 * vectors, with the md5sum tool, or with the digest of a plain file holding the expected bytes.
 * For a folder, the expected digest is that of its files' contents joined in byte-wise,
 * per-component name order. Links, fifos and empty subfolders inside a folder add nothing. Missing
 * paths and special files must give fixed error texts. Each test makes its own ScratchFolder and
 * rewrites "file" for every case.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "quorvane/commands/commands.hpp"
#include "scratch_folder.hpp"

namespace quorvane::commands {
namespace {

namespace fs = std::filesystem;
using test::ScratchFolder;
using test::write_file;

// Digest of zero bytes; a folder holding only empty subfolders must give it too.
constexpr const char* kEmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";

// The digest of what `path` names, opened as the program's confinement opens it (there without
// following links).
std::string md5_or_error(const fs::path& path) {
    auto result = get_file_md5(FileDescriptor(::open(path.c_str(), kReadFlags)));
    // The "error: " prefix keeps a failure from ever comparing equal to a 32-digit hex digest.
    return result.ok() ? result.value() : "error: " + result.error();
}

// md5sum as the independent reference.
std::string md5sum_of(const fs::path& path) {
    // pclose as the deleter closes the pipe on every return path.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        ::popen(("md5sum '" + path.string() + "'").c_str(), "r"), ::pclose);
    // 33 bytes: 32 hex digits plus a terminator that stays zero, since fread fills only 32 and
    // md5sum's trailing file name is never read.
    char digest[33] = {};
    if (!pipe || std::fread(digest, 1, 32, pipe.get()) != 32) return "md5sum failed";
    return digest;
}

TEST(FileMd5, KnownVectors) {
    ScratchFolder folder;
    struct Case {
        std::string content;
        const char* md5;
    } cases[] = {
        {"", kEmptyMd5},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        write_file(folder / "file", c.content);
        EXPECT_EQ(md5_or_error(folder / "file"), c.md5) << '"' << c.content << '"';
    }
}

TEST(FileMd5, SizesAroundReadBuffersMatchMd5sum) {
    ScratchFolder folder;
    // Sizes one below, at and one above 8 KiB and 128 KiB, plus one past 1 MiB, so reads ending on
    // or just past a block boundary are covered.
    for (size_t size : {8191u, 8192u, 8193u, 131071u, 131072u, 131073u, (1u << 20) + 1}) {
        std::string content(size, '\0');
        // A byte pattern that does not repeat within a block: i=1 gives 131>>3=16, i=8 gives
        // 1048>>3=131.
        for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131) >> 3);
        write_file(folder / "file", content);
        EXPECT_EQ(md5_or_error(folder / "file"), md5sum_of(folder / "file")) << size;
    }
}

TEST(FileMd5, FolderIsItsFilesContentInNameOrder) {
    ScratchFolder folder;
    const fs::path game = folder / "game";
    fs::create_directories(game / "a");
    // Names compare per component by bytes: "a/x" before "a-b" although '/' > '-', upper case
    // before lower case, non-ASCII last.
    write_file(game / "a" / "x", "1");
    write_file(game / "a-b", "2");
    write_file(game / "z", "3");
    write_file(game / "\xc3\xa9", "4");
    write_file(game / "B", "0");
    fs::create_directories(game / "empty" / "deeper");
    // "B" (0) sorts first since 'B' < 'a'; "a/x" (1) comes before "a-b" (2) because component "a"
    // is a prefix of "a-b"; then "z" (3); "é" (4) is last since byte 0xc3 > 'z'.
    write_file(folder / "expected", "01234");
    EXPECT_EQ(md5_or_error(game), md5_or_error(folder / "expected"));

    // Renaming changes the order and so the digest.
    fs::rename(game / "B", game / "b");
    // "b" now falls after "a-b" and before "z": 1, 2, 0, 3, 4.
    write_file(folder / "expected", "12034");
    EXPECT_EQ(md5_or_error(game), md5_or_error(folder / "expected"));

    EXPECT_EQ(md5_or_error(game / "empty"), kEmptyMd5);
}

TEST(FileMd5, LinksAndSpecialFilesInAFolderAreNotFollowed) {
    ScratchFolder folder;
    const fs::path game = folder / "game";
    fs::create_directories(game / "sub");
    write_file(game / "data", "data");
    write_file(folder / "outside", "outside");
    fs::create_symlink(game / "data", game / "link-to-file");
    fs::create_symlink(folder / "outside", game / "link-outside");
    fs::create_symlink(game, game / "sub" / "loop");
    fs::create_symlink(folder / "nowhere", game / "dangling");
    ASSERT_EQ(::mkfifo((game / "pipe").c_str(), 0600), 0);
    // Only the regular file counts. The file link, the outside link, the loop, the dangling link
    // and the fifo add nothing.
    EXPECT_EQ(md5_or_error(game), "8d777f385d3dfec8815d20f7496026dc");  // md5("data")
}

TEST(FileMd5, UnreadablePathsFailWithoutHanging) {
    ScratchFolder folder;
    write_file(folder / "file", "abc");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    struct Case {
        fs::path path;
        std::string answer;
    } cases[] = {
        {folder / "missing", "error: Path doesn't exist"},
        {folder / "missing" / "file", "error: Path doesn't exist"},
        {folder / "file" / "below-a-file", "error: Path doesn't exist"},
        {folder / "pipe", "error: MD5 failed"},
        {"/dev/zero", "error: MD5 failed"},
        {"/dev/null", "error: MD5 failed"},
    };
    // The fifo, /dev/zero and /dev/null must each return "MD5 failed" rather than block or read
    // forever.
    for (const auto& c : cases) EXPECT_EQ(md5_or_error(c.path), c.answer) << c.path;
}

}  // namespace
}  // namespace quorvane::commands
