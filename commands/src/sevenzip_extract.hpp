#pragma once
// Writes the entries of a 7z archive below a destination folder.
#include <filesystem>
#include <optional>
#include <string_view>

#include "quorvane/commands/commands.hpp"
#include "quorvane/file_descriptor.hpp"
#include "quorvane/result.hpp"

namespace quorvane::commands::sevenzip {

// The place below the destination that an entry name stands for, with "/" and "\" both taken as
// folder separators (empty for the destination itself, "."); nothing for a name that is empty,
// absolute, rooted, carries a drive letter or has a ".." component.
std::optional<std::filesystem::path> relative_target(std::string_view name);

// Extracts every entry; on failure the message says what went wrong. Names, link entries, the
// methods of every block and the folders already in the destination are checked before anything
// is written.
Status extract(FileDescriptor archive, const UnpackPlace& place);

}  // namespace quorvane::commands::sevenzip
