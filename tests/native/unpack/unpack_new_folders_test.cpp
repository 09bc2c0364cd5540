// Folders an unpack creates are filled out of sight and put in place whole: what a failure while
// writing leaves behind, and entries that share a name.
#include <gtest/gtest.h>

#include <functional>

#include "unpack_support.hpp"

namespace quorvane::test {
namespace {

struct Failing {
    const char* name;
    // Fills `source`, makes `archive` from it and prepares the destination `out`.
    std::function<void(const fs::path& source, const fs::path& archive, const fs::path& out)> make;
    const char* reason;  // part of the reader's own message
};

std::ostream& operator<<(std::ostream& out, const Failing& f) { return out << f.name; }

class UnpackFailingMidway : public ::testing::TestWithParam<Failing> {};

// The destination keeps exactly what it held: no file of the archive, no folder it would have
// made, no temporary.
TEST_P(UnpackFailingMidway, LeavesTheDestinationAsItWas) {
    const Failing& f = GetParam();
    ScratchFolder work;
    write_file(work / "out" / "saves" / "slot1", "player progress");
    f.make(work / "src", work / "a.7z", work / "out");
    const auto before = snapshot(work / "out");

    const Unpacked result = unpack(work / "a.7z", {work / "out"});
    EXPECT_EQ(result.answer, "complete");
    EXPECT_NE(result.detail.find(f.reason), std::string::npos) << result.detail;
    EXPECT_EQ(snapshot(work / "out"), before);
}

// Damages the archive's copy of `content`, somewhere after its first 64 bytes.
void damage(const fs::path& archive, const std::string& content, std::size_t at) {
    std::string bytes = read_file(archive);
    const std::size_t found = bytes.find(content.substr(0, 64));
    ASSERT_NE(found, std::string::npos);
    bytes[found + at] ^= 0x5A;
    write_file(archive, bytes);
}

const Failing kFailing[] = {
    {"ChecksumMismatchInANewFolder",
     [](const fs::path& src, const fs::path& archive, const fs::path&) {
         const std::string last = noise(30000, 3);
         write_file(src / "data" / "a" / "1.txt", text(20000));
         write_file(src / "data" / "b" / "2.bin", last);
         sevenzip({"a", archive.string(), "data/a/1.txt", "data/b/2.bin", "-m0=Copy"}, src);
         damage(archive, last, 15000);
     },
     "checksum mismatch"},
    {"DamagedStreamBelowNewFolders",
     [](const fs::path& src, const fs::path& archive, const fs::path&) {
         write_file(src / "data" / "a" / "1.txt", text(400000));
         write_file(src / "data" / "b" / "2.txt", text(400000));
         sevenzip({"a", archive.string(), "data", "-m0=LZMA2", "-mhc=off"}, src);
         std::string bytes = read_file(archive);
         for (std::size_t i = 2000; i < 2060; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0xA5);
         write_file(archive, bytes);
     },
     "damaged data"},
    // The first file cannot be written while megabytes of later entries still wait to be
    // decoded: the decoding stops too.
    {"FirstFileBlockedWithMuchStillToDecode",
     [](const fs::path& src, const fs::path& archive, const fs::path& out) {
         write_file(src / "1-first.txt", "blocked");
         for (int i = 0; i < 4; ++i) {
             write_file(src / "data" / ("big" + std::to_string(i)), noise(1 << 20, i + 1));
         }
         sevenzip({"a", archive.string(), "1-first.txt", "data", "-m0=Copy"}, src);
         fs::create_directories(out / "1-first.txt" / "child");
     },
     "a folder stands at"},
};

INSTANTIATE_TEST_SUITE_P(Archives, UnpackFailingMidway, ::testing::ValuesIn(kFailing),
                         [](const auto& info) { return std::string(info.param.name); });

// An archive may name one file twice; the later entry wins, in a new folder as in an old one.
TEST(UnpackNewFolders, LaterEntryOfOneNameWins) {
    for (const bool folder_exists : {false, true}) {
        SCOPED_TRACE(folder_exists ? "existing folder" : "new folder");
        ScratchFolder work;
        write_file(work / "src" / "d" / "x1", "first");
        write_file(work / "src" / "d" / "x2", "second");
        sevenzip({"a", (work / "a.7z").string(), "d/x1", "d/x2", "-mhc=off"}, work / "src");
        rename_entry(work / "a.7z", "d/x2", "d/x1");
        if (folder_exists) fs::create_directories(work / "out" / "d");

        const Unpacked result = unpack(work / "a.7z", {work / "out"});
        ASSERT_EQ(result.answer, "") << result.detail;
        EXPECT_EQ(snapshot(work / "out"),
                  (std::map<std::string, std::string>{{"d", "folder"}, {"d/x1", "file:second"}}));
    }
}

}  // namespace
}  // namespace quorvane::test
