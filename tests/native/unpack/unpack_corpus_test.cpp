// Archives made by 7-Zip with every accepted method and filter unpack byte for byte, and those
// other common writers make with their usual settings unpack exactly as 7-Zip unpacks them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "quorvane/commands/commands.hpp"
#include "unpack_support.hpp"

namespace quorvane::test {
namespace {

struct CorpusCase {
    const char* name;
    // These switches are appended after "a <archive> .", so they set the method and options of the
    // archive 7-Zip writes.
    std::vector<std::string> switches;
    const char* method;  // what `7zz l -slt` must report, so a case cannot silently test less
    bool big = false;    // add a multi-MiB file
};

// This lets gtest print a case by its name in failure output.
std::ostream& operator<<(std::ostream& out, const CorpusCase& c) { return out << c.name; }

// The sample trees, made once for a suite: "small", and "big" with a multi-MiB file more.
class SampleTrees : public ::testing::Test {
  protected:
    // gtest calls this once for each suite deriving from SampleTrees, so UnpackCorpus and
    // UnpackOtherWriters each build and delete their own trees. The pointer keeps the folder alive
    // across all tests of a suite.
    static void SetUpTestSuite() {
        trees_ = new ScratchFolder();
        const fs::path small = *trees_ / "small";
        // Sizes around the decoders' and writers' buffer boundaries.
        for (const std::size_t size : {0, 1, 8191, 8192, 8193, 65535, 65536, 65537}) {
            write_file(small / "sizes" / ("s" + std::to_string(size)), mixed(size));
        }
        // This is 1 MiB plus one byte.
        write_file(small / "sizes" / "s1048577", machine_code(1048577));
        write_file(small / "code" / "x86-65537.bin", machine_code(65537));
        // 100003 is not a multiple of 4, so the branch-converting filters, which work on 4-byte
        // units, meet a tail they cannot convert.
        write_file(small / "code" / "odd-100003.bin", machine_code(100003));  // not a multiple of 4
        write_file(small / "empty.txt", "");
        fs::create_directories(small / "empty folder");
        write_file(small / "nested" / "a" / "b" / "c" / "deep.txt", text(300));
        // Non-ASCII names in both a folder and a file check that names pass through unchanged.
        write_file(small / "naïve façade" / "日本語 файл.txt", text(1000));
        write_file(small / "tools" / "run.sh", "#!/bin/sh\n");
        // The execute bit gives the snapshot comparison and the other writers' file_details
        // something to match.
        fs::permissions(small / "tools" / "run.sh", fs::perms(0755));
        // "big" is a full copy of "small" plus "big/mixed.bin" of 6 << 20 = 6291456 bytes, so big
        // cases cover everything small cases do.
        fs::copy(small, *trees_ / "big", fs::copy_options::recursive);
        write_file(*trees_ / "big" / "big" / "mixed.bin", mixed(6 << 20));
    }
    static void TearDownTestSuite() {
        delete trees_;
        trees_ = nullptr;
    }

    static ScratchFolder* trees_;
};

ScratchFolder* SampleTrees::trees_ = nullptr;

class UnpackCorpus : public SampleTrees, public ::testing::WithParamInterface<CorpusCase> {};

TEST_P(UnpackCorpus, UnpacksByteForByte) {
    const CorpusCase& c = GetParam();
    const fs::path source = *trees_ / (c.big ? "big" : "small");
    ScratchFolder work;
    std::vector<std::string> args{"a", (work / "a.7z").string(), "."};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    // Running 7-Zip inside the source tree with "." stores paths relative to it, and those paths
    // are what the destination snapshot is compared against.
    sevenzip(args, source);
    const std::string listing = sevenzip({"l", "-slt", (work / "a.7z").string()}, work.path());
    // The check looks for the substring in the listing. For example, "Method = LZMA:" does not
    // match "Method = BCJ LZMA:", so an extra filter fails the case.
    ASSERT_NE(listing.find(c.method), std::string::npos) << listing;

    // The destination's parents do not exist, so every case also checks that they are created.
    const fs::path destination = work / "missing" / "parents" / "out";
    const Status result = commands::unpack_archive(work / "a.7z", {destination});
    ASSERT_TRUE(result.ok()) << result.error();
    // The whole tree must match, including empty files and the empty folder.
    EXPECT_EQ(snapshot(destination), snapshot(source));
}

// "-ms=off" turns off solid blocks, "-ms=3f" limits a solid block to three files, "-mhc=off"
// leaves the headers uncompressed, and "-mmt=4" uses four threads.
const CorpusCase kCases[] = {
    {"Copy", {"-m0=Copy"}, "Method = Copy", true},
    {"Lzma", {"-m0=LZMA", "-mf=off"}, "Method = LZMA:"},
    {"LzmaWithEndMarker", {"-m0=LZMA:eos", "-mf=off"}, "Method = LZMA:"},
    {"Lzma2Solid", {"-m0=LZMA2", "-mf=off"}, "Method = LZMA2:", true},
    {"Lzma2NotSolid", {"-m0=LZMA2", "-ms=off"}, "Method = LZMA2:"},
    {"Lzma2FewFilesPerBlock", {"-m0=LZMA2", "-ms=3f"}, "Method = LZMA2:"},
    {"Lzma2PlainHeaders", {"-m0=LZMA2", "-mhc=off"}, "Method = LZMA2:"},
    {"Lzma2Multithreaded", {"-m0=LZMA2:d=1m", "-mmt=4", "-mf=off"}, "Method = LZMA2:", true},
    {"LzmaBcj", {"-m0=BCJ", "-m1=LZMA"}, "Method = BCJ LZMA:"},
    {"LzmaBcjNotSolidPlainHeaders",
     {"-m0=BCJ", "-m1=LZMA", "-ms=off", "-mhc=off"},
     "Method = BCJ LZMA:"},
    {"Lzma2Bcj", {"-m0=BCJ", "-m1=LZMA2"}, "Method = BCJ LZMA2:"},
    {"BcjAlone", {"-m0=BCJ"}, "Method = BCJ\n"},
    {"DeltaAlone", {"-m0=Delta:4"}, "Method = Delta:4\n"},
    {"LzmaDelta", {"-m0=Delta:2", "-m1=LZMA"}, "Method = Delta:2 LZMA:"},
    {"Lzma2Delta", {"-m0=Delta:4", "-m1=LZMA2"}, "Method = Delta:4 LZMA2:"},
    {"LzmaArm", {"-m0=ARM", "-m1=LZMA"}, "Method = ARM LZMA:"},
    {"LzmaArmThumb", {"-m0=ARMT", "-m1=LZMA"}, "Method = ARMT LZMA:"},
    {"LzmaPowerPc", {"-m0=PPC", "-m1=LZMA"}, "Method = PPC LZMA:"},
    {"LzmaSparc", {"-m0=SPARC", "-m1=LZMA"}, "Method = SPARC LZMA:"},
    {"Lzma2Ia64", {"-m0=IA64", "-m1=LZMA2"}, "Method = IA64 LZMA2:"},
    {"Lzma2Arm64", {"-m0=ARM64", "-m1=LZMA2"}, "Method = ARM64 LZMA2:"},
    {"Bcj2Lzma2", {"-mf=BCJ2"}, "BCJ2 LZMA2:", true},
    {"Bcj2Lzma", {"-m0=LZMA", "-mf=BCJ2"}, "BCJ2 LZMA:"},
    {"Bcj2Alone", {"-m0=BCJ2"}, "Method = BCJ2\n"},
    {"ThreeFilterChain",
     {"-m0=BCJ", "-m1=Delta:2", "-m2=ARM", "-m3=LZMA"},
     "Method = BCJ Delta:2 ARM LZMA:"},
    // One filter more than liblzma chains in front of one decoder.
    {"FourFilterChain",
     {"-m0=Delta:1", "-m1=BCJ", "-m2=Delta:3", "-m3=SPARC", "-m4=LZMA2"},
     "Method = Delta:1 BCJ Delta:3 SPARC LZMA2:"},
};

// The case name becomes the test's name suffix, so a failure names the method.
INSTANTIATE_TEST_SUITE_P(Methods, UnpackCorpus, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Per file: whether it may be run, and its modification time.
std::map<std::string, std::string> file_details(const fs::path& root) {
    // Entries are keyed by path relative to `root`, with a value such as "x 981173106.500000000":
    // the owner's execute bit, then seconds and nanoseconds.
    std::map<std::string, std::string> details;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        struct stat info {};
        // Folders, links and files that `stat` cannot read are left out. Folders are compared only
        // through `snapshot`.
        if (!item.is_regular_file() || ::stat(item.path().c_str(), &info) != 0) continue;
        details[fs::relative(item.path(), root).string()] =
            std::string((info.st_mode & S_IXUSR) != 0 ? "x " : "- ") +
            std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    }
    return details;
}

struct OtherWriter {
    const char* name;
    // A shell command that makes $ARCHIVE from the folder "small", run in its parent folder.
    const char* command;
};

std::ostream& operator<<(std::ostream& out, const OtherWriter& w) { return out << w.name; }

class UnpackOtherWriters : public SampleTrees, public ::testing::WithParamInterface<OtherWriter> {};

// Another writer makes the archive, and 7-Zip's own extraction of it is the reference. Both
// content and file_details must match what 7-Zip produced.
TEST_P(UnpackOtherWriters, UnpackAsSevenZipDoes) {
    const OtherWriter& w = GetParam();
    const fs::path source = *trees_ / "small";
    ScratchFolder work;
    const fs::path archive = work / "a.7z";
    // Changing to the trees' root lets each command name "small" by a relative path. ARCHIVE is
    // exported because the commands read it from the environment or the shell.
    const std::string command = "cd " + shell_quote(trees_->path().string()) +
                                " && export ARCHIVE=" + shell_quote(archive.string()) + " && " +
                                w.command;
    // `std::system` returns 0 only when the shell ran and the command exited with status 0.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    sevenzip({"x", "-o" + (work / "by-7zz").string(), archive.string()}, work.path());

    const Unpacked result = unpack(archive, {work / "ours"});
    // An empty answer means success, and `detail` is printed only on failure.
    ASSERT_EQ(result.answer, "") << result.detail;
    EXPECT_EQ(snapshot(work / "ours"), snapshot(work / "by-7zz"));
    EXPECT_EQ(file_details(work / "ours"), file_details(work / "by-7zz"));
    // Two empty trees would compare equal, so this proves that something was actually unpacked.
    EXPECT_GT(snapshot(work / "ours").size(), 10u);
}

// Python's py7zr (filters BCJ and LZMA2; it records permissions without a file type, which 7-Zip
// ignores) and libarchive's 7z writer (LZMA by default, entries "./name" and one for "." itself).
const OtherWriter kOtherWriters[] = {
    {"Py7zrWriteall",
     "/usr/bin/python3 -c 'import os, py7zr; z = py7zr.SevenZipFile(os.environ[\"ARCHIVE\"], "
     "\"w\"); z.writeall(\"small\", \"game\"); z.close()'"},
    {"Py7zrWriteallOfTheFolderAsNamed",
     "/usr/bin/python3 -c 'import os, py7zr; z = py7zr.SevenZipFile(os.environ[\"ARCHIVE\"], "
     "\"w\"); z.writeall(\"small\"); z.close()'"},
    {"BsdtarFolder", QV_BSDTAR " --format 7zip -cf \"$ARCHIVE\" -C small ."},
    {"BsdtarNames", "cd small && " QV_BSDTAR " --format 7zip -cf \"$ARCHIVE\" *"},
    {"BsdtarBySuffix", QV_BSDTAR " -acf \"$ARCHIVE\" small"},
    {"BsdtarLzma2",
     QV_BSDTAR " --format 7zip --options 7zip:compression=lzma2 -cf \"$ARCHIVE\" -C small ."},
    {"BsdtarStore",
     QV_BSDTAR " --format 7zip --options 7zip:compression=store -cf \"$ARCHIVE\" -C small ."},
};

// The writer's name becomes the test's name suffix.
INSTANTIATE_TEST_SUITE_P(Writers, UnpackOtherWriters, ::testing::ValuesIn(kOtherWriters),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane::test
