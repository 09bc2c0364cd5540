#pragma once
#include "quorvane/shell/app_config.hpp"

namespace quorvane::updater {

shell::AppConfig build_updater_context();
shell::AppConfig create_updater_context();
shell::PermissionTable updater_permissions();

}  // namespace quorvane::updater
