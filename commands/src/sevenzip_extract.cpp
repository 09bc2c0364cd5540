#include "sevenzip_extract.hpp"

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "file_descriptor.hpp"
#include "folder_tree.hpp"
#include "leftovers.hpp"
#include "os_error.hpp"
#include "sevenzip_archive.hpp"
#include "sevenzip_decoder.hpp"
#include "staged_file.hpp"

namespace quorvane::commands::sevenzip {

namespace {

namespace fs = std::filesystem;

// The tag of the unpack's temporary names.
constexpr std::string_view kTag = "unpack";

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
    explicit Writer(FolderTree& folders) : folders_(folders), staged_(folders, std::string(kTag)) {}

    // Creates every named folder that is missing below the destination under a temporary name
    // (its own folders inside it under their own), so that files can go straight to their places
    // in it and one rename puts all of it in place. `missing`: by folder number; the folders
    // numbered up to `destination` lead to it and exist by now.
    void stage_new_folders(const std::vector<bool>& missing, FolderTree::Index destination) {
        fresh_.assign(folders_.size(), false);
        for (FolderTree::Index folder = destination + 1; folder < folders_.size(); ++folder) {
            const FolderTree::Index parent = folders_.parent(folder);
            if (!missing[folder]) continue;
            if (fresh_[parent]) {
                fresh_[folder] = true;
            } else if (const Status staged = staged_.add_folder(folder); staged) {
                fresh_[folder] = true;
            } else {
                throw Error("cannot create folder " + folders_.path(folder) + ": " +
                            staged.error());
            }
        }
    }

    // Starts one file entry; `append` gives it its data, `end` closes it. A file in a staged
    // folder is written in its place; any other under a temporary name beside it, put in place
    // by `publish` with everything else.
    void begin(const Target& target, const Entry& entry) {
        const int folder = checked(folders_.open(target.folder));
        if (const Status watched = staged_.watch(target.folder); !watched) {
            throw Error("cannot write in " + folders_.path(target.folder) + ": " + watched.error());
        }
        target_ = target;
        crc_ = 0;
        const std::string leaf(target.leaf);
        if (target.folder < fresh_.size() && fresh_[target.folder]) {
            direct_ = FileDescriptor(::openat(folder, leaf.c_str(),
                                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                              creation_mode(entry)));
            if (direct_.valid()) return;
            // A second entry of one name replaces the first, as anywhere else.
            if (errno != EEXIST) {
                throw Error("cannot create " + describe(target) + ": " + os_error_text(errno));
            }
        }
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
        auto created =
            StagedFile::create(folder, kTag, creation_mode(entry), StagedFile::Sync::by_publisher);
        if (!created) {
            throw Error("cannot create a file in " + folders_.path(target.folder) + ": " +
                        created.error());
        }
        file_.emplace(std::move(created).value());
    }

    void append(const std::uint8_t* data, std::size_t size) {
        crc_ = lzma_crc32(data, size, crc_);
        const Status written =
            direct_.valid() ? write_all(direct_.get(), data, size) : file_->write(data, size);
        if (!written) throw Error("cannot write " + describe(target_) + ": " + written.error());
    }

    void end(const Entry& entry) {
        if (entry.crc && crc_ != *entry.crc) throw Error("checksum mismatch in " + entry.name);
        if (direct_.valid()) {
            set_times(direct_.get(), entry);
            // Made durable by publish, before the folder holding it is put in place.
            start_writeback(direct_.get());
            if (::close(direct_.release()) != 0) {
                throw Error("cannot write " + describe(target_) + ": " + os_error_text(errno));
            }
            return;
        }
        set_times(file_->descriptor(), entry);
        if (const Status closed = file_->close(); !closed) {
            throw Error("cannot write " + describe(target_) + ": " + closed.error());
        }
        staged_.add(std::move(*file_), target_.folder, target_.leaf);
        file_.reset();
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
    std::vector<bool> fresh_;  // by folder number: made by this unpack, out of sight until publish
    // The file being written: in its place, or staged.
    FileDescriptor direct_;
    std::optional<StagedFile> file_;
    Target target_;
    std::uint32_t crc_ = 0;
};

// Decoded data of consecutive entries, passed from the decoding thread to the writing one.
struct Batch {
    struct Piece {
        std::size_t entry;
        std::size_t offset;  // in bytes
        std::size_t size;
        bool first;  // of its entry's data
        bool last;
    };

    std::vector<std::uint8_t> bytes;
    std::size_t used = 0;
    std::vector<Piece> pieces;
};

// A few batches going round between the two threads: the decoder fills an empty one and sends it,
// the writer takes it, writes it out and gives it back. Either side may stop the other.
class Pipe {
  public:
    Pipe() : batches_(kBatches) {
        for (Batch& batch : batches_) {
            batch.bytes.resize(kBatchBytes);
            empty_.push_back(&batch);
        }
    }

    // An empty batch, or none once the writer stopped.
    Batch* take_empty() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || !empty_.empty(); });
        if (stopped_) return nullptr;
        Batch* batch = empty_.back();
        empty_.pop_back();
        return batch;
    }

    void send(Batch* batch) {
        {
            const std::lock_guard lock(mutex_);
            full_.push_back(batch);
        }
        changed_.notify_all();
    }

    // The next batch to write, or none after the last one or once the decoder stopped.
    Batch* receive() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || finished_ || !full_.empty(); });
        if (stopped_ || full_.empty()) return nullptr;
        Batch* batch = full_.front();
        full_.pop_front();
        return batch;
    }

    void give_back(Batch* batch) {
        batch->used = 0;
        batch->pieces.clear();
        {
            const std::lock_guard lock(mutex_);
            empty_.push_back(batch);
        }
        changed_.notify_all();
    }

    // No more batches follow the ones sent.
    void finish() { set(finished_); }
    // Whatever is still queued is dropped.
    void stop() { set(stopped_); }

  private:
    // Enough to keep both threads busy while one of them waits on the disk, small against the
    // dictionary.
    static constexpr std::size_t kBatches = 4;
    static constexpr std::size_t kBatchBytes = std::size_t{256} << 10;

    void set(bool& flag) {
        {
            const std::lock_guard lock(mutex_);
            flag = true;
        }
        changed_.notify_all();
    }

    std::vector<Batch> batches_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Batch*> empty_;
    std::deque<Batch*> full_;
    bool finished_ = false;
    bool stopped_ = false;
};

// Writes the entries' data on a thread of its own, so that the file system's work (creating,
// writing, closing each file) overlaps the decoding instead of adding to it.
class WritingThread {
  public:
    WritingThread(Writer& writer, const Archive& archive, const std::vector<Target>& targets)
        : writer_(writer), archive_(archive), targets_(targets), thread_([this] { run(); }) {}
    ~WritingThread() {
        pipe_.stop();
        join();
    }
    WritingThread(const WritingThread&) = delete;
    WritingThread& operator=(const WritingThread&) = delete;

    Pipe& pipe() { return pipe_; }

    // Waits until every batch sent is written; throws what stopped the writing.
    void finish() {
        pipe_.finish();
        join();
        rethrow_failure();
    }

    // After a decoding failure: the writing stops at once, and the writer's own failure, if it
    // had one, is thrown: it concerns an earlier entry than the decoder's.
    void stop_and_rethrow() {
        pipe_.stop();
        join();
        rethrow_failure();
    }

  private:
    void join() {
        if (thread_.joinable()) thread_.join();
    }

    void rethrow_failure() {
        if (failure_) std::rethrow_exception(failure_);
    }

    void run() {
        try {
            while (Batch* batch = pipe_.receive()) {
                for (const Batch::Piece& piece : batch->pieces) {
                    const Entry& entry = archive_.entries[piece.entry];
                    if (piece.first) writer_.begin(targets_[piece.entry], entry);
                    writer_.append(batch->bytes.data() + piece.offset, piece.size);
                    if (piece.last) writer_.end(entry);
                }
                pipe_.give_back(batch);
            }
        } catch (...) {
            failure_ = std::current_exception();
            pipe_.stop();
        }
    }

    Writer& writer_;
    const Archive& archive_;
    const std::vector<Target>& targets_;
    Pipe pipe_;
    std::exception_ptr failure_;
    std::thread thread_;  // last: it starts once the rest is ready
};

// Decodes every entry that has data, block by block, into batches for the writing thread.
void decode_entries(const ArchiveFile& file, const Archive& archive, Pipe& pipe) {
    std::unique_ptr<ByteSource> block;
    std::size_t block_index = 0;
    Batch* batch = nullptr;
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        const Entry& entry = archive.entries[i];
        if (!entry.has_data) continue;
        if (!block || entry.folder != block_index) {
            block = open_folder(file, archive.streams, entry.folder);
            block_index = entry.folder;
        }
        std::uint64_t left = entry.size;
        bool first = true;
        do {
            if (batch == nullptr || batch->used == batch->bytes.size()) {
                if (batch != nullptr) pipe.send(batch);
                batch = pipe.take_empty();
                if (batch == nullptr) return;  // the writer failed
            }
            const std::size_t n = static_cast<std::size_t>(
                std::min<std::uint64_t>(left, batch->bytes.size() - batch->used));
            read_exact(*block, batch->bytes.data() + batch->used, n);
            batch->pieces.push_back({i, batch->used, n, first, n == left});
            batch->used += n;
            left -= n;
            first = false;
        } while (left > 0);
    }
    if (batch != nullptr) pipe.send(batch);
}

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

void run(FileDescriptor archive_file, const UnpackPlace& place) {
    const ArchiveFile file(std::move(archive_file));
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
    std::vector<bool> missing(folders.size(), true);
    if (FileDescriptor root = open_root(place.root, false); root.valid()) {
        folders.set_top(std::move(root));
        auto checked = folders.check_existing();
        if (!checked) throw Error(checked.error());
        missing = std::move(checked).value();
    } else {
        folders.set_top(open_root(place.root, true));
    }
    // Held until this unpack's temporaries are gone, published or removed. Leftovers are looked
    // for only in the folders it works in that exist: the destination and those below it that the
    // archive names, one listing each, and no walk of the rest of the root.
    const Workplace workplace(folders.open(FolderTree::kTop).value(), [&] {
        for (FolderTree::Index folder = top; folder < folders.size(); ++folder) {
            if (missing[folder]) continue;
            if (const auto opened = folders.open(folder, FolderTree::Missing::fail); opened) {
                remove_leftovers(opened.value(), kTag);
            }
        }
    });
    if (const auto created = folders.open(top); !created) throw Error(created.error());

    Writer writer(folders);
    writer.stage_new_folders(missing, top);
    {
        WritingThread writing(writer, archive, targets);
        try {
            decode_entries(file, archive, writing.pipe());
        } catch (...) {
            writing.stop_and_rethrow();
            throw;
        }
        writing.finish();
    }
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        const Entry& entry = archive.entries[i];
        if (entry.has_data || entry.is_anti) continue;
        if (entry.is_dir) {
            writer.make_folder(targets[i]);
        } else {
            writer.begin(targets[i], entry);
            writer.end(entry);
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

Status extract(FileDescriptor archive, const UnpackPlace& place) {
    try {
        run(std::move(archive), place);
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
