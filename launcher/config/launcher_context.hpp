#pragma once
// Everything the launcher knows about itself before its window exists, built afresh at each start.
#include "quorvane/shell/app_config.hpp"

namespace quorvane::launcher {

// The body of the configuration thread.
shell::AppConfig build_launcher_context();

// The plugin command grants of the launcher's pages.
shell::PermissionTable launcher_permissions();

}  // namespace quorvane::launcher
