// The data and cache folders: made private, or start-up fails.
#include <gtest/gtest.h>

#include "quorvane/shell/paths.hpp"
#include "scratch_folder.hpp"

namespace quorvane::shell {
namespace {

namespace fs = std::filesystem;

// Keeps the permission bits (mask is 07777), so the result compares directly with owner_all
// (0700).
fs::perms mode(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

// A missing folder is made along with its missing parents as 0700; an existing 0777 folder is
// narrowed to 0700 and keeps its contents.
TEST(PrivateFolder, IsCreatedOrNarrowedToItsOwner) {
    test::ScratchFolder scratch;
    const auto fresh = scratch / "share" / "tarnivel.quorvane";
    ASSERT_TRUE(make_private_folder(fresh));
    EXPECT_EQ(mode(fresh), fs::perms::owner_all);

    const auto open = scratch / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms::all);
    test::write_file(open / "files.db", "kept");
    ASSERT_TRUE(make_private_folder(open));
    EXPECT_EQ(mode(open), fs::perms::owner_all);
    EXPECT_EQ(test::read_file(open / "files.db"), "kept");
}

// Both a path that is a regular file and a path below one must fail, with an error that names the
// path before the reason.
TEST(PrivateFolder, AFolderThatCannotBeMadeIsAFailure) {
    test::ScratchFolder scratch;
    test::write_file(scratch / "file", "");
    for (const auto& path : {scratch / "file", scratch / "file" / "below"}) {
        auto made = make_private_folder(path);
        ASSERT_FALSE(made) << path;
        EXPECT_TRUE(
            made.error().starts_with("the folder " + path.string() + " cannot be created: "))
            << made.error();
    }
}

}  // namespace
}  // namespace quorvane::shell
