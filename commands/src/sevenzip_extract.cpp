#include "sevenzip_extract.hpp"

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "file_descriptor.hpp"
#include "folder_tree.hpp"
#include "os_error.hpp"
#include "sevenzip_archive.hpp"
#include "sevenzip_decoder.hpp"
#include "staged_file.hpp"

namespace quorvane::commands::sevenzip {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCopyBuffer = std::size_t{256} << 10;

bool is_link(const Entry& entry) {
    if (!entry.attributes) return false;
    const std::uint32_t attributes = *entry.attributes;
    if ((attributes & kAttributeReparsePoint) != 0) return true;
    return (attributes & kAttributeUnixExtension) != 0 && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Only the execute bits of a recorded Unix mode are kept (the programs in an archive must stay
// runnable); the rest follows the umask like any newly created file.
mode_t creation_mode(const Entry& entry) {
    if (!entry.attributes || (*entry.attributes & kAttributeUnixExtension) == 0) return 0666;
    const std::uint32_t mode = *entry.attributes >> 16;
    // A mode without a file type is no mode at all (some writers put the permissions alone
    // there); 7-Zip ignores it as well.
    return (mode & S_IFMT) != 0 && (mode & 0111) != 0 ? 0777 : 0666;
}

timespec from_filetime(std::optional<std::uint64_t> filetime) {
    if (!filetime) return {0, UTIME_OMIT};
    constexpr std::uint64_t kTicksPerSecond = 10'000'000;
    constexpr std::int64_t kUnixEpoch = 11'644'473'600;  // 1970 in seconds since 1601
    // Split first: any 64-bit tick count then fits the arithmetic.
    const auto seconds = static_cast<std::int64_t>(*filetime / kTicksPerSecond) - kUnixEpoch;
    const auto nanoseconds = static_cast<long>(*filetime % kTicksPerSecond * 100);
    return {static_cast<time_t>(seconds), nanoseconds};
}

// The components of an entry name, with "/" and "\" both taken as folder separators, none for a
// name that stands for the destination itself ("."); nothing for a name that is empty, absolute,
// rooted, carries a drive letter or has a ".." component. The parts point into `name`.
std::optional<std::vector<std::string_view>> components(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
    const unsigned char first = static_cast<unsigned char>(name.front());
    if (name.size() >= 2 && name[1] == ':' &&
        ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) {
        return std::nullopt;
    }
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// The destination's folders below the root, checked: the root is left by no "..".
std::vector<std::string> destination_parts(const fs::path& destination) {
    std::vector<std::string> parts;
    for (const fs::path& part : destination.lexically_normal()) {
        std::string name = part.string();
        if (name.empty() || name == ".") continue;
        if (name == ".." || part.has_root_directory()) {
            throw Error("destination outside its root: " + destination.string());
        }
        parts.push_back(std::move(name));
    }
    return parts;
}

// Whether `path` starts with the components of `prefix`.
template <typename A, typename B>
bool starts_with(const std::vector<A>& path, const std::vector<B>& prefix) {
    return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// Refuses an archive that would write one of the paths the place keeps.
void check_kept(const Archive& archive, const UnpackPlace& place,
                const std::vector<std::string>& destination) {
    for (const fs::path& kept_path : place.kept) {
        const std::vector<std::string> kept = destination_parts(kept_path);
        if (starts_with(destination, kept)) {
            throw Error("destination is one of the program's own files: " + kept_path.string());
        }
        if (!starts_with(kept, destination)) continue;  // it lies beside the destination
        const std::vector<std::string> below(kept.begin() + destination.size(), kept.end());
        for (const Entry& entry : archive.entries) {
            if (!entry.is_anti && starts_with(*components(entry.name), below)) {
                throw Error("entry would replace one of the program's own files: " + entry.name);
            }
        }
    }
}

// The root is opened as it is: it is one of the program's own folders, wherever the player keeps
// it. Invalid when it does not exist yet.
FileDescriptor open_root(const fs::path& root, bool create) {
    if (create) {
        std::error_code ignored;  // opening it reports the failure
        fs::create_directories(root, ignored);
    }
    FileDescriptor opened(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.valid() && (create || errno != ENOENT)) {
        throw Error("cannot open " + root.string() + ": " + os_error_text(errno));
    }
    return opened;
}

// Where an entry goes: a file named `leaf` in `folder`, or for a folder entry the folder itself
// (`leaf` empty). The leaf points into the entry's name.
struct Target {
    FolderTree::Index folder = FolderTree::kTop;
    std::string_view leaf;
};

class Writer {
  public:
    explicit Writer(FolderTree& folders)
        : folders_(folders), staged_(folders, "unpack"), buffer_(kCopyBuffer) {}

    // Writes one file entry, its data taken from `source` (none for an empty file), under a
    // temporary name; `publish` puts every written file in place.
    void write_file(const Target& target, const Entry& entry, ByteSource* source) {
        const int folder = checked(folders_.open(target.folder));
        const std::string leaf(target.leaf);
        struct stat existing;
        if (::fstatat(folder, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            // Found now, the publishing later cannot fail on it halfway.
            if (S_ISDIR(existing.st_mode)) throw Error("a folder stands at " + describe(target));
            // A read-only file stays as it is, as it would where replacing it is refused outright.
            // (A link is replaced itself; what it points to is never written.)
            if (!S_ISLNK(existing.st_mode) && ::faccessat(folder, leaf.c_str(), W_OK, 0) != 0) {
                throw Error("cannot replace " + describe(target) + ": " + os_error_text(errno));
            }
        } else if (errno != ENOENT) {
            throw Error("cannot replace " + describe(target) + ": " + os_error_text(errno));
        }
        auto created = StagedFile::create(folder, "unpack", creation_mode(entry),
                                          StagedFile::Sync::by_publisher);
        if (!created) {
            throw Error("cannot create a file in " + folders_.path(target.folder) + ": " +
                        created.error());
        }
        StagedFile file = std::move(created).value();
        std::uint32_t crc = 0;
        std::uint64_t left = entry.has_data ? entry.size : 0;
        while (left > 0) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer_.size()));
            read_exact(*source, buffer_.data(), n);
            crc = lzma_crc32(buffer_.data(), n, crc);
            if (const Status written = file.write(buffer_.data(), n); !written) {
                throw Error("cannot write " + describe(target) + ": " + written.error());
            }
            left -= n;
        }
        if (entry.crc && crc != *entry.crc) throw Error("checksum mismatch in " + entry.name);
        set_times(file.descriptor(), entry);
        if (const Status closed = file.close(); !closed) {
            throw Error("cannot write " + describe(target) + ": " + closed.error());
        }
        staged_.add(std::move(file), target.folder, target.leaf);
    }

    void make_folder(const Target& target) { checked(folders_.open(target.folder)); }

    void publish() {
        if (const Status published = staged_.publish(); !published) {
            throw Error(published.error());
        }
    }

  private:
    static int checked(Result<int> folder) {
        if (!folder) throw Error(folder.error());
        return folder.value();
    }

    // Best effort, like the rest of the file's metadata.
    static void set_times(int file, const Entry& entry) {
        if (!entry.atime && !entry.mtime) return;
        const timespec times[2] = {from_filetime(entry.atime), from_filetime(entry.mtime)};
        ::futimens(file, times);
    }

    std::string describe(const Target& target) const {
        return folders_.path(target.folder) + "/" + std::string(target.leaf);
    }

    FolderTree& folders_;
    StagedSet staged_;
    std::vector<std::uint8_t> buffer_;
};

// Checks every entry before anything is written: no links, no names that lead elsewhere.
void check_entries(const Archive& archive) {
    for (const Entry& entry : archive.entries) {
        if (is_link(entry)) throw Error("link entry refused: " + entry.name);
        const auto parts = components(entry.name);
        // A folder entry "." stands for the destination itself (libarchive writes one); a file
        // cannot.
        if (!parts || (parts->empty() && !entry.is_dir)) {
            throw Error("entry name leads outside the destination: " + entry.name);
        }
    }
    for (const Folder& folder : archive.streams.folders) {
        if (folder.num_substreams > 0) check_supported(folder);
    }
}

// Numbers every folder the entries need, parents first, and says where each entry goes. Only
// this and the parsed headers are held for each entry until the end: the staged files are
// published together.
std::vector<Target> plan_targets(const Archive& archive, FolderTree& folders,
                                 FolderTree::Index destination) {
    std::vector<Target> targets(archive.entries.size());
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        const Entry& entry = archive.entries[i];
        if (entry.is_anti) continue;  // never written
        const auto parts = components(entry.name).value();
        const std::size_t folder_parts = entry.is_dir ? parts.size() : parts.size() - 1;
        FolderTree::Index folder = destination;
        for (std::size_t p = 0; p < folder_parts; ++p) folder = folders.child(folder, parts[p]);
        targets[i] = {folder, folder_parts == parts.size() ? std::string_view() : parts.back()};
    }
    // A file where another entry needs a folder would make the publishing fail halfway.
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (!targets[i].leaf.empty() && !archive.entries[i].is_anti &&
            folders.find(targets[i].folder, targets[i].leaf)) {
            throw Error("entry is both a file and a folder: " + archive.entries[i].name);
        }
    }
    return targets;
}

void run(const fs::path& archive_path, const UnpackPlace& place) {
    const ArchiveFile file(archive_path);
    const Archive archive = read_archive(file);
    check_entries(archive);

    const std::vector<std::string> destination = destination_parts(place.destination);
    check_kept(archive, place, destination);
    FolderTree folders;
    FolderTree::Index top = FolderTree::kTop;
    for (const std::string& name : destination) top = folders.child(top, name);
    const std::vector<Target> targets = plan_targets(archive, folders, top);
    // Nothing is written when a link stands where a folder goes. Below a root that does not
    // exist, nothing does.
    if (FileDescriptor root = open_root(place.root, false); root.valid()) {
        folders.set_top(std::move(root));
        if (const Status checked = folders.check_existing(); !checked) throw Error(checked.error());
    } else {
        folders.set_top(open_root(place.root, true));
    }
    if (const auto created = folders.open(top); !created) throw Error(created.error());

    Writer writer(folders);
    std::unique_ptr<ByteSource> block;
    std::size_t block_index = 0;
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        const Entry& entry = archive.entries[i];
        if (!entry.has_data) continue;
        if (!block || entry.folder != block_index) {
            block = open_folder(file, archive.streams, entry.folder);
            block_index = entry.folder;
        }
        writer.write_file(targets[i], entry, block.get());
    }
    block.reset();
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        const Entry& entry = archive.entries[i];
        if (entry.has_data || entry.is_anti) continue;
        if (entry.is_dir) {
            writer.make_folder(targets[i]);
        } else {
            writer.write_file(targets[i], entry, nullptr);
        }
    }
    writer.publish();
}

}  // namespace

std::optional<fs::path> relative_target(std::string_view name) {
    const auto parts = components(name);
    if (!parts) return std::nullopt;
    fs::path path;
    for (const std::string_view part : *parts) path /= fs::path(std::string(part));
    return path;
}

Status extract(const fs::path& archive, const UnpackPlace& place) {
    try {
        run(archive, place);
        return ok();
    } catch (const Error& error) {
        return fail(error.what());
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

}  // namespace quorvane::commands::sevenzip
