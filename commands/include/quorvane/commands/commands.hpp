#pragma once
// The native game-file commands. Each runs synchronously on the calling (worker) thread and
// answers the exact texts the pages rely on.
#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane/file_descriptor.hpp"
#include "quorvane/result.hpp"

namespace quorvane::commands {

struct HttpOptions {
    // CA bundle trusted instead of the system store (test builds only); empty: the system store.
    std::string ca_file;
    // A connection that is not established within this time fails the download.
    std::chrono::seconds connect_timeout{30};
    // A transfer that moves no byte for this long fails; there is no cap on the total time, so a
    // large archive on a slow line still completes.
    std::chrono::seconds stall_timeout{120};
};

// GET `url` into the file `name` in `folder`: a folder descriptor the caller opened when the call
// started and keeps open for it, or why it could not be opened (the download then fails with that
// text where it would have created the file, so that a request that fails first answers its own
// failure). Temporaries that killed downloads left in the folder go first.
Status download_file(std::string_view url, const Result<int>& folder, std::string_view name,
                     const HttpOptions& options = {});
// POST `body` (sent unchanged, content type application/json) to `url`, reply into the file
// `name` in `folder`, as download_file.
Status download_archive(std::string_view url, const Result<int>& folder, std::string_view name,
                        std::string_view body, const HttpOptions& options = {});
// Where an unpack writes.
struct UnpackPlace {
    UnpackPlace(std::filesystem::path root, std::filesystem::path destination = {})
        : root(std::move(root)), destination(std::move(destination)) {}

    // The folder the unpack stays in: one of the program's own, opened as it is (links and all,
    // wherever the player keeps it) and created with its parents when missing.
    std::filesystem::path root;
    // The folder the entries go to, relative to `root` (empty: `root` itself); created when
    // missing. It and every folder below it are opened without following links: a link where a
    // folder goes fails the unpack before anything is written.
    std::filesystem::path destination;
    // Paths relative to `root` that no entry may write (the programs' own files); an archive that
    // would fails.
    std::vector<std::filesystem::path> kept;
};

// How what a command reads (an archive, a digest's file) is opened: non-blocking, so that a FIFO
// cannot hang the open.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Extract every entry of the 7z archive into the place; temporaries that killed unpacks left in
// the folders it writes in go first. `archive` is the archive opened for
// reading by the caller (through its confinement; invalid when it could not be opened, errno at
// the call saying why); `name` names it in messages.
Status unpack_archive(FileDescriptor archive, const std::filesystem::path& name,
                      const UnpackPlace& place);
// The same with the archive opened by its path.
Status unpack_archive(const std::filesystem::path& archive, const UnpackPlace& place);

// MD5 of an opened file (or a folder's content) as 32 lower-case hex digits. An invalid
// descriptor (the path could not be opened) answers that the path does not exist.
Result<std::string> get_file_md5(FileDescriptor opened);
// Removes the temporaries that killed downloads and unpacks left in `folder` (the cache folder,
// at start), unless a command of either program is working there.
void clear_leftovers(const std::filesystem::path& folder);
// Done when a running process has exactly this executable name.
Status check_processes(std::string_view name);

}  // namespace quorvane::commands
