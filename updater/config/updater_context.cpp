#include "updater_context.hpp"

#include <cstdlib>
#include <stdexcept>

#include "quorvane/shell/grants.hpp"
#include "updater_page_bundle.hpp"

namespace quorvane::updater {

shell::PermissionTable updater_permissions() {
    shell::GrantList grants;
    grants.add_core_sets();
    grants.add("fs", {"copy_file", "exists", "mkdir", "read_dir", "read_file", "read_text_file",
                      "read_text_file_lines", "read_text_file_lines_next", "remove", "rename",
                      "scope-app-index", "scope-app-recursive", "write_file"});
    grants.add("fs", {"exists", "mkdir", "read_dir", "read_file", "remove"});
    grants.add("process", {"exit", "restart", "exit", "restart"});
    grants.add("shell", {"execute", "open", "open"});
    grants.add_window_queries();
    grants.add("window", {"set_maximizable", "set_resizable", "set_shadow", "start_dragging"});
    grants.set_global_scope("fs", {"**"});
    return std::move(grants).table();
}

shell::AppConfig build_updater_context() {
#ifdef QV_TEST_BUILD
    if (std::getenv("QUORVANE_TEST_BREAK_CONFIG"))
        throw std::runtime_error("configuration broken on request");
#endif
    shell::AppConfig config;
    config.identity = {"updater", "updater", "1.0.0", "username.ostrel.updater"};
    config.description = "Your Ostrel launcher's updater";
    shell::WindowSettings main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Launcher updater";
    main.width = 300;
    main.height = 350;
    main.center = true;
    main.resizable = false;
    main.transparent = true;
    main.decorations = false;
    main.visible = true;
    main.theme = "dark";
    config.windows.push_back(std::move(main));
    config.pages = page_bundle();
    config.permissions = updater_permissions();
#ifdef QV_TEST_BUILD
    config.allow_automation = true;
    config.trusted_server_cert_file = QV_TEST_SERVER_CERT_FILE;
#endif
    return config;
}

}  // namespace quorvane::updater
