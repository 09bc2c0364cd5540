#pragma once
// The launcher's emblem as PNG images from 16 to 256 pixels square, constants of the program.
#include <span>
#include <vector>

namespace quorvane::launcher {

std::vector<std::span<const unsigned char>> window_icon();

}  // namespace quorvane::launcher
