// Archives that must not be unpacked: other methods, encryption, damage, hostile names and links.
#include <gtest/gtest.h>

#include <functional>

#include "quorvane/commands/commands.hpp"
#include "unpack_support.hpp"

namespace quorvane::test {
namespace {

// Makes `archive` from the files in `source`.
using Maker = std::function<void(const fs::path& source, const fs::path& archive)>;

Maker made_with(std::vector<std::string> switches) {
    return [switches](const fs::path& source, const fs::path& archive) {
        std::vector<std::string> args{"a", archive.string(), "."};
        args.insert(args.end(), switches.begin(), switches.end());
        sevenzip(args, source);
    };
}

// A valid LZMA2 archive with plain headers, then edited.
Maker edited(std::function<void(std::string&)> edit) {
    return [edit](const fs::path& source, const fs::path& archive) {
        made_with({"-mhc=off"})(source, archive);
        std::string bytes = read_file(archive);
        edit(bytes);
        write_file(archive, bytes);
    };
}

Maker contents(std::string bytes) {
    return [bytes](const fs::path&, const fs::path& archive) { write_file(archive, bytes); };
}

struct Refusal {
    const char* name;
    Maker make;
    const char* reason;  // part of the reader's own message
};

std::ostream& operator<<(std::ostream& out, const Refusal& r) { return out << r.name; }

class UnpackRefusal : public ::testing::TestWithParam<Refusal> {};

// Nothing may be written for these: the destination is not even created.
TEST_P(UnpackRefusal, FailsWithNothingWritten) {
    const Refusal& r = GetParam();
    ScratchFolder work;
    write_file(work / "src" / "first.txt", text(5000));
    write_file(work / "src" / "second.bin", machine_code(70000));
    const fs::path archive = work / "a.7z";
    r.make(work / "src", archive);
    const auto before = snapshot(work.path());

    const Unpacked result = unpack(archive, work / "out");
    EXPECT_EQ(result.answer, "complete");
    EXPECT_NE(result.detail.find(r.reason), std::string::npos) << result.detail;
    EXPECT_EQ(snapshot(work.path()), before);  // archive untouched, no destination
}

const Refusal kRefusals[] = {
    {"Deflate", made_with({"-m0=Deflate"}), "unsupported method 04 01 08"},
    {"Deflate64", made_with({"-m0=Deflate64"}), "unsupported method 04 01 09"},
    {"BZip2", made_with({"-m0=BZip2"}), "unsupported method 04 02 02"},
    {"PPMd", made_with({"-m0=PPMd"}), "unsupported method 03 04 01"},
    {"RiscVFilter", made_with({"-m0=RISCV", "-m1=LZMA2"}), "unsupported method 0B"},
    {"EncryptedContent", made_with({"-psecret"}), "unsupported method 06 F1 07 01"},
    {"EncryptedHeaders", made_with({"-psecret", "-mhe=on"}), "unsupported method 06 F1 07 01"},
    {"Truncated", edited([](std::string& b) { b.resize(b.size() / 2); }), "truncated"},
    {"TruncatedHeader", edited([](std::string& b) { b.pop_back(); }), "truncated"},
    {"StartHeaderChecksum", edited([](std::string& b) { b[20] ^= 1; }),
     "start header checksum mismatch"},
    {"HeaderChecksum", edited([](std::string& b) { b[b.size() - 3] ^= 0x40; }),
     "header checksum mismatch"},
    {"NewerVersion", edited([](std::string& b) {
         b[6] = 1;
         reseal(b);
     }),
     "unsupported 7z version"},
    {"HtmlPage", contents("<!DOCTYPE html><html><body>404 Not Found</body></html>\n"),
     "not a 7z archive"},
    {"EmptyFile", contents(""), "not a 7z archive"},
    {"SignatureOnly", contents("7z\xBC\xAF\x27\x1C"), "not a 7z archive"},
    {"Missing", [](const fs::path&, const fs::path&) {}, "cannot open archive"},
    {"Folder", [](const fs::path&, const fs::path& a) { fs::create_directory(a); },
     "not a regular file"},
    {"FileAndFolderOfOneName",
     [](const fs::path& source, const fs::path& archive) {
         write_file(source / "aa", "a file");
         write_file(source / "ab" / "c", "in a folder");
         sevenzip({"a", archive.string(), "aa", "ab/c", "-mhc=off"}, source);
         rename_entry(archive, "ab/c", "aa/c");
     },
     "both a file and a folder"},
};

INSTANTIATE_TEST_SUITE_P(Archives, UnpackRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

class UnpackHostileName : public ::testing::TestWithParam<const char*> {};

// The hostile entry comes after a harmless one, and neither is written.
TEST_P(UnpackHostileName, IsRefusedAndNothingEscapes) {
    const std::string hostile = GetParam();
    const std::string placeholder(hostile.size(), 'q');
    ScratchFolder sandbox;
    write_file(sandbox / "src" / "first.txt", "harmless");
    write_file(sandbox / "src" / placeholder, "escaped");
    const fs::path archive = sandbox / "evil.7z";
    sevenzip({"a", archive.string(), "first.txt", placeholder, "-mhc=off"}, sandbox / "src");
    rename_entry(archive, placeholder, hostile);
    const bool absolute_existed = fs::exists("/abs");
    const auto before = snapshot(sandbox.path());

    const fs::path destination = sandbox / "dest" / "inner";
    const Unpacked result = unpack(archive, destination);
    EXPECT_EQ(result.answer, "complete");
    EXPECT_NE(result.detail.find("leads outside the destination"), std::string::npos)
        << result.detail;
    EXPECT_EQ(snapshot(sandbox.path()), before);
    if (!absolute_existed) {
        EXPECT_FALSE(fs::exists("/abs"));
    }
}

INSTANTIATE_TEST_SUITE_P(Names, UnpackHostileName,
                         ::testing::Values("../x", "a/../../x", "../../x", "/abs", "C:\\x", "C:x",
                                           "c:/x", "\\\\srv\\x", "//srv/x", "a\\..\\..\\x", "..\\x",
                                           "..", "a/..", "/", "./"));

TEST(UnpackLinks, LinkEntryIsRefusedAndNothingWritten) {
    ScratchFolder sandbox;
    write_file(sandbox / "src" / "first.txt", "harmless");
    fs::create_symlink("../../outside", sandbox / "src" / "link");
    const fs::path archive = sandbox / "links.7z";
    sevenzip({"a", archive.string(), "first.txt", "link", "-snl"}, sandbox / "src");
    ASSERT_NE(sevenzip({"l", "-slt", archive.string()}, sandbox.path()).find("lrwxrwxrwx"),
              std::string::npos);

    const Unpacked result = unpack(archive, sandbox / "dest");
    EXPECT_EQ(result.answer, "complete");
    EXPECT_NE(result.detail.find("link entry"), std::string::npos) << result.detail;
    EXPECT_FALSE(fs::exists(sandbox / "dest"));
    EXPECT_FALSE(fs::exists(sandbox / "outside"));
}

// Damage found while decoding: no entry is put in place, not even those before the damage, the
// old files are kept and no half-written file is left behind.
TEST(UnpackDamage, ChecksumMismatchKeepsOldFileAndLeavesNoPartialFile) {
    ScratchFolder work;
    const std::string first = text(20000);
    const std::string second = noise(30000);
    write_file(work / "src" / "1-first.txt", first);
    write_file(work / "src" / "2-second.bin", second);
    const fs::path archive = work / "copy.7z";
    sevenzip({"a", archive.string(), "1-first.txt", "2-second.bin", "-m0=Copy"}, work / "src");
    std::string bytes = read_file(archive);
    const std::size_t at = bytes.find(second.substr(0, 64));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 15000] ^= 0x5A;
    write_file(archive, bytes);
    write_file(work / "out" / "2-second.bin", "old content");

    const Unpacked result = unpack(archive, work / "out");
    EXPECT_EQ(result.answer, "complete");
    EXPECT_NE(result.detail.find("checksum mismatch"), std::string::npos) << result.detail;
    EXPECT_EQ(snapshot(work / "out"),
              (std::map<std::string, std::string>{{"2-second.bin", "file:old content"}}));
}

TEST(UnpackDamage, DamagedCompressedStreamFailsCleanly) {
    ScratchFolder work;
    write_file(work / "src" / "a.txt", text(400000));
    const fs::path archive = work / "lzma.7z";
    sevenzip({"a", archive.string(), "a.txt", "-m0=LZMA2", "-mhc=off"}, work / "src");
    std::string bytes = read_file(archive);
    for (std::size_t i = 200; i < 260; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0xA5);
    write_file(archive, bytes);

    const Status result = commands::unpack_archive(archive, {work / "out"});
    EXPECT_EQ(result.ok() ? "" : result.error(), "complete");
    EXPECT_EQ(snapshot(work / "out"), (std::map<std::string, std::string>{}));
}

}  // namespace
}  // namespace quorvane::test
