// Links already in the destination: an unpack never writes through one.
#include <gtest/gtest.h>

#include <functional>

#include "unpack_support.hpp"

namespace quorvane::test {
namespace {

// The game folder is the unpack's root; "outside" is where planted links lead.
struct Planted {
    const char* name;
    std::function<void(const fs::path& game, const fs::path& outside)> plant;
    const char* destination;  // below the game folder
};

std::ostream& operator<<(std::ostream& out, const Planted& p) { return out << p.name; }

class UnpackThroughLink : public ::testing::TestWithParam<Planted> {};

TEST_P(UnpackThroughLink, IsRefusedWithNothingWritten) {
    const Planted& p = GetParam();
    ScratchFolder sandbox;
    write_file(sandbox / "src" / "top.txt", "new top");
    write_file(sandbox / "src" / "data" / "x.txt", "new x");
    write_file(sandbox / "src" / "data" / "deep" / "y.txt", "new y");
    const fs::path archive = sandbox / "game.7z";
    sevenzip({"a", archive.string(), "."}, sandbox / "src");
    fs::remove_all(sandbox / "src");
    write_file(sandbox / "outside" / "keep.txt", "the player's own file");
    write_file(sandbox / "game" / "launcher", "old launcher");
    p.plant(sandbox / "game", sandbox / "outside");
    const auto before = snapshot(sandbox.path());

    const Unpacked result = unpack(archive, {sandbox / "game", p.destination});
    EXPECT_EQ(result.answer, "complete");
    EXPECT_NE(result.detail.find("not a folder"), std::string::npos) << result.detail;
    EXPECT_EQ(snapshot(sandbox.path()), before);
}

void link(const fs::path& target, const fs::path& at) {
    fs::create_directories(at.parent_path());
    fs::create_symlink(target, at);
}

const Planted kPlanted[] = {
    {"LinkedSubFolder", [](auto& game, auto& outside) { link(outside, game / "data"); }, ""},
    {"LinkedSubFolderDeeper",
     [](auto& game, auto& outside) { link(outside, game / "data" / "deep"); }, ""},
    {"DanglingLinkWhereAFolderGoes",
     [](auto& game, auto& outside) { link(outside / "missing", game / "data"); }, ""},
    {"FileWhereAFolderGoes", [](auto& game, auto&) { write_file(game / "data", "a file"); }, ""},
    {"LinkedStagingFolder",
     [](auto& game, auto& outside) { link(outside, game / ".quorvane-staging"); },
     ".quorvane-staging"},
    {"LinkedStagingFolderInsideTheGame",
     [](auto& game, auto&) {
         fs::create_directories(game / "other");
         link(game / "other", game / ".quorvane-staging");
     },
     ".quorvane-staging"},
    {"LinkAboveAMissingDestination",
     [](auto& game, auto& outside) { link(outside, game / "patches"); }, "patches/1"},
};

INSTANTIATE_TEST_SUITE_P(Destinations, UnpackThroughLink, ::testing::ValuesIn(kPlanted),
                         [](const auto& info) { return std::string(info.param.name); });

// A link where a file goes is replaced by the file; what it pointed to stays as it was.
TEST(UnpackLinks, LinkWhereAFileGoesIsReplacedNotWrittenThrough) {
    ScratchFolder sandbox;
    write_file(sandbox / "src" / "top.txt", "new top");
    sevenzip({"a", (sandbox / "game.7z").string(), "top.txt"}, sandbox / "src");
    write_file(sandbox / "outside" / "keep.txt", "the player's own file");
    fs::create_directories(sandbox / "game");
    fs::create_symlink(sandbox / "outside" / "keep.txt", sandbox / "game" / "top.txt");

    const Unpacked result = unpack(sandbox / "game.7z", {sandbox / "game"});
    ASSERT_EQ(result.answer, "") << result.detail;
    EXPECT_EQ(snapshot(sandbox / "game"),
              (std::map<std::string, std::string>{{"top.txt", "file:new top"}}));
    EXPECT_EQ(read_file(sandbox / "outside" / "keep.txt"), "the player's own file");
}

}  // namespace
}  // namespace quorvane::test
