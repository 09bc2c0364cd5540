#pragma once
// The launcher's pages, built from launcher/ui and compiled into the program.
#include "quorvane/shell/page_files.hpp"

namespace quorvane::launcher {

const quorvane::shell::PageFileBundle& page_bundle();

}  // namespace quorvane::launcher
