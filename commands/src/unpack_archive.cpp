#include <cerrno>
#include <cstdio>
#include <cstring>

#include "quorvane/commands/commands.hpp"
#include "sevenzip_extract.hpp"

namespace quorvane::commands {

// The pages show the reply as it comes, and they only know this one fixed text; why the unpack
// failed goes to standard error, where whoever looks into a failed install finds it.
Status unpack_archive(FileDescriptor archive, const std::filesystem::path& name,
                      const UnpackPlace& place) {
    const int open_error = errno;
    const Status result =
        archive.valid() ? sevenzip::extract(std::move(archive), place)
                        : fail(std::string("cannot open archive: ") + std::strerror(open_error));
    if (result) return ok();
    std::fprintf(stderr, "unpack_archive %s: %s\n", name.c_str(), result.error().c_str());
    return fail("complete");
}

Status unpack_archive(const std::filesystem::path& archive, const UnpackPlace& place) {
    return unpack_archive(FileDescriptor(::open(archive.c_str(), kReadFlags)), archive, place);
}

}  // namespace quorvane::commands
