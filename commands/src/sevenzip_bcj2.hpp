#pragma once
// BCJ2: the four-stream x86 branch converter of 7-Zip, which liblzma does not provide.
#include <array>
#include <cstdint>
#include <memory>

#include "sevenzip_decoder.hpp"

namespace quorvane::commands::sevenzip {

// Inputs in folder order: main bytes, CALL targets, JUMP targets, range-coded selector bits.
std::unique_ptr<ByteSource> make_bcj2_source(std::array<std::unique_ptr<ByteSource>, 4> inputs,
                                             std::uint64_t output_size);

}  // namespace quorvane::commands::sevenzip
