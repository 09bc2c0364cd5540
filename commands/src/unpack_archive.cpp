#include <cstdio>

#include "quorvane/commands/commands.hpp"
#include "sevenzip_extract.hpp"

namespace quorvane::commands {

// The pages show the reply as it comes, and they only know this one fixed text; why the unpack
// failed goes to standard error, where whoever looks into a failed install finds it.
Status unpack_archive(const std::filesystem::path& archive, const UnpackPlace& place) {
    const Status result = sevenzip::extract(archive, place);
    if (result) return ok();
    std::fprintf(stderr, "unpack_archive %s: %s\n", archive.c_str(), result.error().c_str());
    return fail("complete");
}

}  // namespace quorvane::commands
