#pragma once
// The compiled configuration of a program: identity, windows, pages and permissions.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvane/shell/page_files.hpp"
#include "quorvane/shell/permissions.hpp"

namespace quorvane::shell {

struct WindowSettings {
    std::string label = "main";
    std::string url = "index.html";
    std::string title = "Quorvane";
    double width = 800;
    double height = 600;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool focus = true;
    bool transparent = false;
    bool visible = true;
    bool decorations = true;
    bool shadow = true;
    std::optional<std::string> theme;  // "dark" or "light"
};

struct AppIdentity {
    std::string product_name;
    std::string main_binary_name;
    std::string version;
    std::string identifier;
};

struct AppConfig {
    AppIdentity identity;
    std::string description;
    std::vector<WindowSettings> windows;
    PageFileBundle pages;
    PermissionTable permissions;
    // The icon of every window, as PNG images of several sizes that the program holds as constants.
    std::vector<std::span<const unsigned char>> window_icon;
    // Test builds only: WebDriver may drive the window, and this server certificate is trusted.
    bool allow_automation = false;
    std::string trusted_server_cert_file;
};

}  // namespace quorvane::shell
