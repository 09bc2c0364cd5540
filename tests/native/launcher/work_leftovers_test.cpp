// What killed game work left in the cache and game folders goes at start, by exact name only: the
// player's files, names that merely look alike and whatever a link leads to stay.
#include "work_leftovers.hpp"

#include <sys/syscall.h>

#include <cerrno>
#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "child_process.hpp"
#include "scratch_folder.hpp"

namespace quorvane::launcher {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScratchFolder;
using test::write_file;

// Every entry below `folder`, links as links: path -> "file:<content>", "folder" or "link".
std::map<std::string, std::string> tree_of(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    // recursive_directory_iterator doesn't enter linked folders by default. A link is therefore
    // recorded as one entry, and what it leads to isn't listed.
    for (auto it = fs::recursive_directory_iterator(folder);
         it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = it->path().lexically_relative(folder).string();
        // This check comes before is_directory, which follows the link and would call a link to a
        // folder a folder.
        if (it->is_symlink())
            tree[path] = "link";
        else if (it->is_directory())
            tree[path] = "folder";
        else
            tree[path] = "file:" + read_file(it->path());
    }
    return tree;
}

TEST(WorkLeftovers, NamesAreTakenExactly) {
    // Accepted: temp.7z, download.7z, and patch_ followed by one or more digits, bare or with .7z.
    for (const char* name :
         {"temp.7z", "download.7z", "patch_1", "patch_1.7z", "patch_1765780800", "patch_0042.7z"})
        EXPECT_TRUE(is_work_leftover(name)) << name;
    // Refused: other suffixes, no digits, a letter or sign among the digits, a doubled or other
    // extension, a capital P, and unrelated names.
    for (const char* name :
         {"temp.7z.old", "temp.7", "download.7z.part", "patch_", "patch_.7z", "patch_notes.7z",
          "patch_12a", "patch_-1", "patch_1.7z.7z", "patch_1.zip", "Patch_1", "launcher.7z",
          ".qv-download-0123456789abcdef", "files.db"})
        EXPECT_FALSE(is_work_leftover(name)) << name;
}

class WorkLeftoversAtStart : public ::testing::Test {
  protected:
    // SetUp plants files that must survive: the game itself, look-alike names in both folders, and
    // a patch_ folder with no digits.
    void SetUp() override {
        write_file(outside / "kept", "the player's");
        write_file(game / "Quorvane.exe", "the game");
        write_file(game / "data/level.dat", "a level");
        write_file(game / ".quorvane-staging-x", "the player's");
        write_file(cache / "patch_notes.7z", "the player's");
        write_file(cache / "temp.7z.old", "the player's");
        write_file(cache / "launcher.7z", "the updater's");
        fs::create_directories(cache / "patch_");
    }

    // The leftovers of every kind of killed work, one place taken by a link.
    void plant_leftovers() {
        write_file(cache / "temp.7z", "the whole game");
        write_file(cache / "download.7z", "fetched files");
        write_file(cache / "patch_1765780800.7z", "a patch");
        write_file(cache / "patch_1765780800/data/level.dat.p", "a diff");
        // A link inside a leftover folder that leads out. Clearing must remove the link without
        // entering it.
        fs::create_directory_symlink(outside, cache / "patch_1765780800/data/out");
        fs::create_directory_symlink(outside, cache / "patch_1765784400");
        write_file(game / ".quorvane-staging/data/level.dat", "half a game");
    }

    ScratchFolder scratch;
    fs::path cache = scratch / "cache";
    fs::path game = scratch / "game";
    fs::path outside = scratch / "outside";
};

TEST_F(WorkLeftoversAtStart, RemovesExactlyTheLeftoversAndFollowsNoLink) {
    // The snapshots are taken before planting, so after clearing both trees must match them entry
    // for entry.
    const auto cache_before = tree_of(cache);
    const auto game_before = tree_of(game);
    plant_leftovers();
    // An empty list means no removal failed.
    EXPECT_EQ(clear_work_leftovers(cache, game), std::vector<std::string>{});
    EXPECT_EQ(tree_of(cache), cache_before);
    EXPECT_EQ(tree_of(game), game_before);
    // outside still holds only its own file, untouched through either link.
    EXPECT_EQ(tree_of(outside),
              (std::map<std::string, std::string>{{"kept", "file:the player's"}}));

    // A link in the staging folder's place goes as itself.
    fs::create_directory_symlink(outside, game / ".quorvane-staging");
    EXPECT_EQ(clear_work_leftovers(cache, game), std::vector<std::string>{});
    EXPECT_EQ(tree_of(game), game_before);
    EXPECT_EQ(read_file(outside / "kept"), "the player's");
}

TEST_F(WorkLeftoversAtStart, NothingToRemoveOrNoFoldersYetIsQuiet) {
    EXPECT_EQ(clear_work_leftovers(cache, game), std::vector<std::string>{});
    // Folders that don't exist yet are not an error either.
    EXPECT_EQ(clear_work_leftovers(scratch / "no-cache", scratch / "no-game"),
              std::vector<std::string>{});
}

TEST_F(WorkLeftoversAtStart, WhatCannotBeRemovedIsToldAndTheRestStillTried) {
    plant_leftovers();
    // The lambda runs through in_child with unlinkat refused with EACCES by refuse_call. It
    // returns the lines clear_work_leftovers reports, or "no filter" if the refusal couldn't be
    // set up.
    const std::string told = test::in_child([&] {
        if (!test::refuse_call(SYS_unlinkat, EACCES)) return std::string("no filter");
        std::string lines;
        for (const std::string& line : clear_work_leftovers(cache, game)) lines += line + "\n";
        return lines;
    });
    const std::string why = std::string(": ") + std::strerror(EACCES) + "\n";
    // Each of the six leftovers must appear as its full path, then ": " and the EACCES text. This
    // shows a failure on one doesn't stop the others.
    for (const char* path :
         {"cache/temp.7z", "cache/download.7z", "cache/patch_1765780800.7z",
          "cache/patch_1765780800", "cache/patch_1765784400", "game/.quorvane-staging"})
        EXPECT_NE(told.find((scratch / path).string() + why), std::string::npos) << path << told;
    // The refused removal left the archive in place.
    EXPECT_TRUE(fs::exists(cache / "temp.7z"));
}

}  // namespace
}  // namespace quorvane::launcher
