#pragma once
// The commands' descriptors are the ones the whole program shares.
#include "quorvane/file_descriptor.hpp"

namespace quorvane::commands {
using quorvane::FileDescriptor;
}  // namespace quorvane::commands
