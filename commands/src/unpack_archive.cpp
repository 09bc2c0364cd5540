#include "quorvane/commands/commands.hpp"
#include "sevenzip_extract.hpp"

namespace quorvane::commands {

// The pages show the reply as it comes, and they only know this one fixed text.
Status unpack_archive(const std::filesystem::path& archive,
                      const std::filesystem::path& destination) {
    if (sevenzip::extract(archive, destination)) return ok();
    return fail("complete");
}

}  // namespace quorvane::commands
