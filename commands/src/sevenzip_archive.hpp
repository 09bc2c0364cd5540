#pragma once
// The 7z container: the archive file, its parsed headers and the errors that stop an unpack.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorvane/file_descriptor.hpp"

namespace quorvane::commands::sevenzip {

// Anything that stops an unpack: a damaged or unsupported archive, or a target that cannot be
// written. The message is for tests and debugging; callers outside show their own fixed text.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Read-only handle on the archive. Reads are positional so that the several packed streams of
// one block can be read side by side through a single descriptor.
class ArchiveFile {
  public:
    explicit ArchiveFile(const std::filesystem::path& path);
    // The archive opened for reading by the caller.
    explicit ArchiveFile(FileDescriptor file);
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    std::uint64_t size() const { return size_; }
    // Reads up to `size` bytes at `offset`; fewer only at the end of the file.
    std::size_t read_at(std::uint64_t offset, std::uint8_t* out, std::size_t size) const;

  private:
    FileDescriptor file_;
    std::uint64_t size_ = 0;
};

struct Coder {
    std::vector<std::uint8_t> method;
    // Streams on the packed side; the unpacked side always has exactly one.
    std::uint32_t num_in_streams = 1;
    std::vector<std::uint8_t> properties;
};

// In-stream `in_index` of the folder is fed by the output of coder `out_index`.
struct BindPair {
    std::uint32_t in_index = 0;
    std::uint32_t out_index = 0;
};

// A block: coders wired together, fed by one or more packed streams, producing one output.
struct Folder {
    std::vector<Coder> coders;
    std::vector<BindPair> bind_pairs;
    std::vector<std::uint32_t> packed_in_streams;  // in-stream fed by each packed stream, in order
    std::vector<std::uint64_t> unpack_sizes;       // output size of each coder
    std::optional<std::uint32_t> crc;              // of the folder's final output
    std::size_t first_packed = 0;                  // index of its first packed stream
    std::uint64_t num_substreams = 1;              // files whose data it holds

    std::uint32_t main_coder() const;  // the coder whose output is nobody's input
    std::uint64_t unpack_size() const { return unpack_sizes.at(main_coder()); }
};

struct PackedStream {
    std::uint64_t offset = 0;  // absolute position in the archive file
    std::uint64_t size = 0;
};

struct StreamsInfo {
    std::vector<PackedStream> packed;
    std::vector<Folder> folders;
    std::vector<std::uint64_t> substream_sizes;
    std::vector<std::optional<std::uint32_t>> substream_crcs;
};

struct Entry {
    std::string name;  // as stored, converted to UTF-8
    bool has_data = false;
    bool is_dir = false;
    bool is_anti = false;  // an update archive's "delete this" marker
    std::optional<std::uint32_t> attributes;
    std::optional<std::uint64_t> mtime;  // Windows FILETIME
    std::optional<std::uint64_t> atime;
    std::uint64_t size = 0;
    std::optional<std::uint32_t> crc;
    std::size_t folder = 0;  // block holding its data, when it has data
};

struct Archive {
    StreamsInfo streams;
    std::vector<Entry> entries;
};

// Reads the signature header and the headers (decoding them first when they are stored
// compressed), checking every checksum on the way. Throws Error.
Archive read_archive(const ArchiveFile& file);

// Windows attribute bits that matter here.
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;
inline constexpr std::uint32_t kAttributeUnixExtension = 0x8000;  // st_mode in the high 16 bits

}  // namespace quorvane::commands::sevenzip
