#include "staged_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>
#include <unordered_set>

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
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(file_.get(), bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
        written_ += static_cast<std::uint64_t>(written);
    }
    if (write_back_ && written_ - writing_back_ >= kWriteBackStep) return write_back();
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

Status StagedFile::close() {
    if (sync_ == Sync::now && ::fsync(file_.get()) != 0) return fail(os_error_text(errno));
    if (::close(file_.release()) != 0) return fail(os_error_text(errno));
    return ok();
}

Status StagedFile::publish(std::string_view name) {
    const std::string target(name);
    if (::renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0) {
        return fail(os_error_text(errno));
    }
    owned_ = false;
    return ok();
}

std::uint64_t StagedFile::hand_on() {
    owned_ = false;
    return id_;
}

void StagedSet::add(StagedFile file, FolderTree::Index folder, std::string_view name) {
    staged_.push_back({file.hand_on(), folder, static_cast<std::uint32_t>(names_.size())});
    names_ += name;
    names_ += '\0';
}

Status StagedSet::publish() {
    // Folder by folder, so that each is opened once.
    std::stable_sort(staged_.begin() + static_cast<std::ptrdiff_t>(published_), staged_.end(),
                     [](const Staged& a, const Staged& b) { return a.folder < b.folder; });
    std::unordered_set<dev_t> flushed;
    std::optional<FolderTree::Index> last_folder;
    for (; published_ < staged_.size(); ++published_) {
        const Staged& file = staged_[published_];
        const auto folder = folders_.open(file.folder, FolderTree::Missing::fail);
        if (!folder) return Failure{folder.error()};
        if (last_folder != file.folder) {
            last_folder = file.folder;
            // The files on one file system are all flushed before the first of them is renamed.
            struct stat info;
            if (::fstat(folder.value(), &info) != 0) return fail(os_error_text(errno));
            if (flushed.insert(info.st_dev).second && ::syncfs(folder.value()) != 0) {
                return fail(os_error_text(errno));
            }
        }
        const char* name = names_.c_str() + file.name;
        if (::renameat(folder.value(), StagedFile::temporary_name(tag_, file.id).c_str(),
                       folder.value(), name) != 0) {
            return fail("cannot replace " + folders_.path(file.folder) + "/" + name + ": " +
                        os_error_text(errno));
        }
    }
    return ok();
}

StagedSet::~StagedSet() {
    for (std::size_t i = published_; i < staged_.size(); ++i) {
        const auto folder = folders_.open(staged_[i].folder, FolderTree::Missing::fail);
        if (folder) {
            ::unlinkat(folder.value(), StagedFile::temporary_name(tag_, staged_[i].id).c_str(), 0);
        }
    }
}

}  // namespace quorvane::commands
