#pragma once
// Streaming decoders for the blocks of a 7z archive.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "sevenzip_archive.hpp"

namespace quorvane::commands::sevenzip {

// A pull stream of decoded bytes. Throws Error on damaged data.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Fills up to `size` bytes; answers 0 only at the end of the stream.
    virtual std::size_t read(std::uint8_t* out, std::size_t size) = 0;
};

// Reads exactly `size` bytes or throws.
void read_exact(ByteSource& source, std::uint8_t* out, std::size_t size);

// Throws Error unless every coder of the folder is one this reader decodes, with valid
// properties, wired as a tree that ends in the folder's packed streams.
void check_supported(const Folder& folder);

// The decoded output of one folder, read front to back exactly once.
std::unique_ptr<ByteSource> open_folder(const ArchiveFile& file, const StreamsInfo& streams,
                                        std::size_t folder_index);

}  // namespace quorvane::commands::sevenzip
