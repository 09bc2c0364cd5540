#pragma once
// Everything the launcher knows about itself before its window exists, built afresh at each start.
#include <string>

#include "quorvane/shell/app_config.hpp"

namespace quorvane::launcher {

struct SemanticVersion {
    unsigned major = 0, minor = 0, patch = 0;
};

struct PackageRecord {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string build_name;
};

struct LauncherContext {
    shell::AppConfig config;
    PackageRecord package;
};

LauncherContext build_launcher_context();
// The body of the configuration thread.
LauncherContext create_launcher_context();

// The plugin command grants of the launcher's pages.
shell::PermissionTable launcher_permissions();

}  // namespace quorvane::launcher
