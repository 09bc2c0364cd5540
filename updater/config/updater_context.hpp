#pragma once
#include "quorvane/shell/app_config.hpp"

namespace quorvane::updater {

// The body of the configuration thread.
shell::AppConfig build_updater_context();
shell::PermissionTable updater_permissions();

}  // namespace quorvane::updater
