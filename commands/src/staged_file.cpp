#include "staged_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>

#include "os_error.hpp"

namespace quorvane::commands {
namespace {

constexpr std::uint64_t kWriteBackStep = std::uint64_t{8} << 20;

std::uint64_t random_id() {
    thread_local std::mt19937_64 random = [] {
        std::random_device seed;
        return std::mt19937_64((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
    }();
    return random();
}

}  // namespace

std::string StagedFile::temporary_name(std::string_view tag, std::uint64_t id) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name = ".qv-";
    name += tag;
    name += '-';
    for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(id >> shift) & 15];
    return name;
}

Result<StagedFile> StagedFile::create(int folder, std::string_view tag, mode_t mode, Sync sync) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::uint64_t id = random_id();
        std::string name = temporary_name(tag, id);
        FileDescriptor file(
            ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (file.valid()) return StagedFile(folder, std::move(name), id, std::move(file), sync);
        if (errno != EEXIST) return fail(os_error_text(errno));
    }
    return fail(os_error_text(EEXIST));
}

StagedFile::StagedFile(int folder, std::string name, std::uint64_t id, FileDescriptor file,
                       Sync sync)
    : folder_(folder),
      name_(std::move(name)),
      id_(id),
      file_(std::move(file)),
      sync_(sync),
      write_back_(sync == Sync::now) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : folder_(other.folder_),
      name_(std::move(other.name_)),
      id_(other.id_),
      file_(std::move(other.file_)),
      sync_(other.sync_),
      write_back_(other.write_back_),
      written_(other.written_),
      writing_back_(other.writing_back_),
      owned_(std::exchange(other.owned_, false)) {}

StagedFile::~StagedFile() {
    file_.reset();
    if (owned_) ::unlinkat(folder_, name_.c_str(), 0);
}

Status StagedFile::write(const void* data, std::size_t size) {
    if (Status written = write_all(file_.get(), data, size); !written) return written;
    written_ += size;
    if (write_back_ && written_ - writing_back_ >= kWriteBackStep) return write_back();
    return ok();
}

Status write_all(int file, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(file, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return ok();
}

// The flush before the rename then finds little left to write: the disk works while the rest
// arrives instead of all at the end. Only starting the write, without waiting on it, leaves its
// errors recorded for the fsync at close, which stays the one that vouches for the content.
Status StagedFile::write_back() {
    if (::sync_file_range(file_.get(), static_cast<off_t>(writing_back_),
                          static_cast<off_t>(written_ - writing_back_),
                          SYNC_FILE_RANGE_WRITE) != 0) {
        // The disk refused the data: the fsync would fail too, and the rest need not be written.
        if (errno == EIO || errno == ENOSPC || errno == EDQUOT) return fail(os_error_text(errno));
        // Not offered here (ENOSYS, EINVAL and the like): the flush at close does all of it.
        write_back_ = false;
    }
    writing_back_ = written_;
    return ok();
}

void start_writeback(int file) {
    // Only a head start: what it fails to start, the flush does.
    ::sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE);
}

Status StagedFile::close() {
    if (sync_ == Sync::now && ::fsync(file_.get()) != 0) return fail(os_error_text(errno));
    if (sync_ == Sync::by_publisher) start_writeback(file_.get());
    if (::close(file_.release()) != 0) return fail(os_error_text(errno));
    return ok();
}

Status StagedFile::publish(std::string_view name) {
    const std::string target(name);
    if (::renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0) {
        return fail(os_error_text(errno));
    }
    owned_ = false;
    // Until the folder is on the disk, a power cut may bring back the old name and the temporary.
    if (::fsync(folder_) != 0) return fail(os_error_text(errno));
    return ok();
}

std::uint64_t StagedFile::hand_on() {
    owned_ = false;
    return id_;
}

Status StagedSet::watch(FolderTree::Index folder) {
    if (folder < watched_.size() && watched_[folder]) return ok();
    const auto opened = folders_.open(folder);
    if (!opened) return Failure{opened.error()};
    struct stat info;
    if (::fstat(opened.value(), &info) != 0) return fail(os_error_text(errno));
    // syncfs reports a write-back failure only to descriptors opened before it happened.
    const bool known = std::any_of(file_systems_.begin(), file_systems_.end(),
                                   [&](const auto& known) { return known.first == info.st_dev; });
    if (!known) {
        FileDescriptor kept(::fcntl(opened.value(), F_DUPFD_CLOEXEC, 0));
        if (!kept.valid()) return fail(os_error_text(errno));
        file_systems_.emplace_back(info.st_dev, std::move(kept));
    }
    if (watched_.size() <= folder) watched_.resize(folders_.size());
    watched_[folder] = true;
    return ok();
}

void StagedSet::add(StagedFile file, FolderTree::Index folder, std::string_view name) {
    // Normally watched before the file was written; this catches a caller that did not.
    (void)watch(folder);
    staged_.push_back({file.hand_on(), folder, static_cast<std::uint32_t>(names_.size())});
    names_ += name;
    names_ += '\0';
}

Status StagedSet::add_folder(FolderTree::Index folder) {
    const auto parent = folders_.open(folders_.parent(folder), FolderTree::Missing::fail);
    if (!parent) return Failure{parent.error()};
    if (const Status watched = watch(folders_.parent(folder)); !watched) return watched;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::uint64_t id = random_id();
        std::string name = StagedFile::temporary_name(tag_, id);
        if (::mkdirat(parent.value(), name.c_str(), 0777) == 0) {
            folders_staged_.push_back(folder);
            folders_.set_disk_name(folder, std::move(name));
            return ok();
        }
        if (errno != EEXIST) return fail(os_error_text(errno));
    }
    return fail(os_error_text(EEXIST));
}

Status StagedSet::publish() {
    // Everything staged is on the disk before the first rename: one flush for each file system
    // costs far less than one for each file.
    for (const auto& [device, folder] : file_systems_) {
        if (::syncfs(folder.get()) != 0) return fail(os_error_text(errno));
    }
    // Folder by folder, so that each is opened once.
    std::stable_sort(staged_.begin() + static_cast<std::ptrdiff_t>(published_), staged_.end(),
                     [](const Staged& a, const Staged& b) { return a.folder < b.folder; });
    for (; published_ < staged_.size(); ++published_) {
        const Staged& file = staged_[published_];
        const auto folder = folders_.open(file.folder, FolderTree::Missing::fail);
        if (!folder) return Failure{folder.error()};
        const char* name = names_.c_str() + file.name;
        if (::renameat(folder.value(), StagedFile::temporary_name(tag_, file.id).c_str(),
                       folder.value(), name) != 0) {
            return fail("cannot replace " + folders_.path(file.folder) + "/" + name + ": " +
                        os_error_text(errno));
        }
    }
    if (const Status renamed = rename_folders(); !renamed) return renamed;
    return sync_renamed();
}

// The renames are durable only once the folders that hold them are on the disk: until then a
// power cut may bring back the old names and the temporaries, while the caller has already
// reported the new version in place.
Status StagedSet::sync_renamed() {
    std::vector<bool> changed(folders_.size());  // by folder number
    for (const Staged& file : staged_) changed[file.folder] = true;
    for (const FolderTree::Index folder : folders_staged_) changed[folders_.parent(folder)] = true;
    for (FolderTree::Index folder = 0; folder < changed.size(); ++folder) {
        if (!changed[folder]) continue;
        const auto opened = folders_.open(folder, FolderTree::Missing::fail);
        if (!opened) return Failure{opened.error()};
        if (::fsync(opened.value()) != 0) {
            return fail("cannot sync " + folders_.path(folder) + ": " + os_error_text(errno));
        }
    }
    return ok();
}

Status StagedSet::rename_folders() {
    for (; folders_published_ < folders_staged_.size(); ++folders_published_) {
        const FolderTree::Index folder = folders_staged_[folders_published_];
        const auto parent = folders_.open(folders_.parent(folder), FolderTree::Missing::fail);
        if (!parent) return Failure{parent.error()};
        // A folder of that name made meanwhile is replaced only when empty; otherwise this fails.
        if (::renameat(parent.value(), folders_.disk_name(folder).c_str(), parent.value(),
                       folders_.name(folder).c_str()) != 0) {
            return fail("cannot replace " + folders_.path(folder) + ": " + os_error_text(errno));
        }
        folders_.set_disk_name(folder, {});
    }
    return ok();
}

// Empties and removes the staged folders not published, deepest folders first. Only what the
// tree names is entered, through descriptors it opens without following links, so that a
// hostile archive's deep nesting costs no stack and no link leads the removal elsewhere.
void StagedSet::remove_folders() {
    std::vector<bool> inside(folders_.size(), false);
    for (std::size_t i = folders_published_; i < folders_staged_.size(); ++i) {
        inside[folders_staged_[i]] = true;
    }
    for (FolderTree::Index folder = 1; folder < inside.size(); ++folder) {
        if (inside[folders_.parent(folder)]) inside[folder] = true;
    }
    for (auto folder = static_cast<FolderTree::Index>(inside.size()); folder-- > 1;) {
        if (!inside[folder]) continue;
        const auto opened = folders_.open(folder, FolderTree::Missing::fail);
        if (!opened) continue;  // never made
        if (DIR* listing =
                ::fdopendir(::openat(opened.value(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
            const int fd = ::dirfd(listing);
            while (const dirent* item = ::readdir(listing)) {
                // Subfolders fail here (EISDIR); the tree's own went first, anything else stays.
                ::unlinkat(fd, item->d_name, 0);
            }
            ::closedir(listing);
        }
        const auto parent = folders_.open(folders_.parent(folder), FolderTree::Missing::fail);
        if (!parent) continue;
        ::unlinkat(parent.value(), folders_.disk_name(folder).c_str(), AT_REMOVEDIR);
    }
}

StagedSet::~StagedSet() {
    for (std::size_t i = published_; i < staged_.size(); ++i) {
        const auto folder = folders_.open(staged_[i].folder, FolderTree::Missing::fail);
        if (folder) {
            ::unlinkat(folder.value(), StagedFile::temporary_name(tag_, staged_[i].id).c_str(), 0);
        }
    }
    if (folders_published_ < folders_staged_.size()) remove_folders();
}

}  // namespace quorvane::commands
