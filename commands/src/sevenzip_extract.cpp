#include "sevenzip_extract.hpp"

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "sevenzip_archive.hpp"
#include "sevenzip_decoder.hpp"

namespace quorvane::commands::sevenzip {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCopyBuffer = std::size_t{256} << 10;

std::string system_error_text() { return std::strerror(errno); }

bool is_link(const Entry& entry) {
    if (!entry.attributes) return false;
    const std::uint32_t attributes = *entry.attributes;
    if ((attributes & kAttributeReparsePoint) != 0) return true;
    return (attributes & kAttributeUnixExtension) != 0 && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Only the execute bits of a recorded Unix mode are kept (the programs in an archive must stay
// runnable); the rest follows the umask like any newly created file.
mode_t creation_mode(const Entry& entry) {
    if (entry.attributes && (*entry.attributes & kAttributeUnixExtension) != 0 &&
        ((*entry.attributes >> 16) & 0111) != 0) {
        return 0777;
    }
    return 0666;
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

void ensure_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) {
        throw Error("cannot create folder " + folder.string() +
                    (ec ? ": " + ec.message() : std::string()));
    }
}

// A new file beside its final place. It replaces the target only once the whole archive has
// unpacked, so a program that has the old file open or mapped keeps its old content, and a failure
// anywhere in the archive leaves every old file as it was.
class TempFile {
  public:
    TempFile(const fs::path& folder, mode_t mode, std::mt19937_64& random) {
        static constexpr char kDigits[] = "0123456789abcdef";
        for (int attempt = 0; attempt < 16; ++attempt) {
            std::string name = ".qv-unpack-";
            std::uint64_t bits = random();
            for (int i = 0; i < 16; ++i, bits >>= 4) name += kDigits[bits & 15];
            path_ = folder / name;
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd_ >= 0) return;
            if (errno != EEXIST) {
                throw Error("cannot create a file in " + folder.string() + ": " +
                            system_error_text());
            }
        }
        throw Error("cannot create a temporary file in " + folder.string());
    }

    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) ::unlink(path_.c_str());
    }

    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void write(const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw Error("cannot write " + path_.string() + ": " + system_error_text());
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    // Best effort, like the rest of the file's metadata.
    void set_times(const Entry& entry) {
        if (!entry.atime && !entry.mtime) return;
        const timespec times[2] = {from_filetime(entry.atime), from_filetime(entry.mtime)};
        ::futimens(fd_, times);
    }

    // All data written: close it, keeping it under its temporary name.
    void finish() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            throw Error("cannot write " + path_.string() + ": " + system_error_text());
        }
    }

    void commit(const fs::path& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            throw Error("cannot replace " + target.string() + ": " + system_error_text());
        }
        committed_ = true;
    }

  private:
    fs::path path_;
    int fd_ = -1;
    bool committed_ = false;
};

class Writer {
  public:
    Writer() : buffer_(kCopyBuffer), random_(std::random_device{}()) {}

    // Writes one file entry, its data taken from `source` (none for an empty file), under a
    // temporary name; `publish` puts every written file in place.
    void write_file(const fs::path& target, const Entry& entry, ByteSource* source) {
        std::error_code ignored;
        fs::create_directories(target.parent_path(), ignored);  // creating the file reports it
        // A read-only file stays as it is, as it would where replacing it is refused outright.
        if (::access(target.c_str(), W_OK) != 0 && errno != ENOENT) {
            throw Error("cannot replace " + target.string() + ": " + system_error_text());
        }
        auto& file = *written_
                          .emplace_back(std::make_unique<TempFile>(target.parent_path(),
                                                                   creation_mode(entry), random_),
                                        target)
                          .first;
        std::uint32_t crc = 0;
        std::uint64_t left = entry.has_data ? entry.size : 0;
        while (left > 0) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer_.size()));
            read_exact(*source, buffer_.data(), n);
            crc = lzma_crc32(buffer_.data(), n, crc);
            file.write(buffer_.data(), n);
            left -= n;
        }
        if (entry.crc && crc != *entry.crc) throw Error("checksum mismatch in " + entry.name);
        file.set_times(entry);
        file.finish();
    }

    void publish() {
        for (auto& [file, target] : written_) file->commit(target);
        written_.clear();
    }

  private:
    std::vector<std::pair<std::unique_ptr<TempFile>, fs::path>> written_;
    std::vector<std::uint8_t> buffer_;
    std::mt19937_64 random_;
};

void run(const fs::path& archive_path, const fs::path& destination) {
    const ArchiveFile file(archive_path);
    const Archive archive = read_archive(file);

    std::vector<fs::path> targets(archive.entries.size());
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        const Entry& entry = archive.entries[i];
        if (is_link(entry)) throw Error("link entry refused: " + entry.name);
        const std::optional<fs::path> relative = relative_target(entry.name);
        if (!relative) throw Error("entry name leads outside the destination: " + entry.name);
        targets[i] = destination / *relative;
    }
    for (const Folder& folder : archive.streams.folders) {
        if (folder.num_substreams > 0) check_supported(folder);
    }

    ensure_folder(destination);
    Writer writer;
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
            ensure_folder(targets[i]);
        } else {
            writer.write_file(targets[i], entry, nullptr);
        }
    }
    writer.publish();
}

}  // namespace

std::optional<fs::path> relative_target(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
    const unsigned char first = static_cast<unsigned char>(name.front());
    if (name.size() >= 2 && name[1] == ':' &&
        ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) {
        return std::nullopt;
    }
    fs::path path;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") path /= fs::path(std::string(part));
        start = end + 1;
    }
    if (path.empty()) return std::nullopt;
    return path;
}

Status extract(const fs::path& archive, const fs::path& destination) {
    try {
        run(archive, destination);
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
