/*
 * Builds the launcher's compiled configuration: identity, one hidden, undecorated, transparent
 * main window, the embedded pages, the icon and the table of plugin commands the pages may call.
 * launcher_permissions assembles that table with GrantList in three steps: unscoped grants first,
 * then scoped grants each tied to a numbered scope record, then a global scope for the fs set. In
 * test builds, build_launcher_context can be made to throw through an environment variable, and it
 * also allows automation with a trusted test certificate.
 */
#include "launcher_context.hpp"

#include <cstdlib>
#include <stdexcept>

#include "config/page_bundle.hpp"
#include "config/window_icon.hpp"
#include "quorvane/shell/grants.hpp"

namespace quorvane::launcher {

shell::PermissionTable launcher_permissions() {
    using shell::GrantList;
    GrantList grants;
    // Each add appends a grant to its key's list, so a command named in more than one call holds
    // several grants.
    grants.add_core_sets();
    // remove, rename and write_file hold only their scoped grant (below).
    grants.add(
        "fs", {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
               "read_text_file_lines_next", "scope-app-index", "scope-app-recursive"});
    grants.add("notification",
               {"batch", "cancel", "check_permissions", "create_channel", "delete_channel",
                "get_active", "get_pending", "is_permission_granted", "list_channels", "notify",
                "permission_state", "register_action_types", "register_listener", "remove_active",
                "request_permission", "show"});
    grants.add("os",
               {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"});
    grants.add("process", {"exit", "restart"});
    grants.add("shell", {"open"});  // execute and spawn: scoped grants below
    grants.add("sql", {"close", "execute", "load", "select"});
    grants.add_window_queries();
    grants.add("window", {"close", "hide", "minimize", "set_effects", "set_maximizable",
                          "set_resizable", "set_shadow", "show", "start_dragging"});
    // Keys granted twice by the permission sets that include them.
    grants.add("shell", {"open"});
    grants.add("sql", {"load", "select"});
    grants.add_window_queries();

    // The pattern "**" is used as a scope allowing any path.
    const nlohmann::json any_path = {{"path", "**"}};
    // The scope ids 1 to 6 are distinct because add_scoped overwrites scopes[id]; reusing an id
    // would replace the earlier record.
    grants.add_scoped("fs", "remove", 1, {any_path});
    grants.add_scoped("fs", "read_dir", 2, {any_path});
    grants.add_scoped("fs", "write_file", 3, {any_path});
    grants.add_scoped("fs", "rename", 4, {any_path});
    // execute is limited to that one named command. "args" set to true leaves its arguments open.
    grants.add_scoped("shell", "execute", 5,
                      {{{"name", "bin/hpatch.exe"},
                        {"cmd", "bin/hpatch.exe"},
                        {"args", true},
                        {"sidecar", false}}});
    grants.add_scoped("shell", "spawn", 6, {any_path});
    // The global fs scope applies across the whole fs set, in addition to the per-command records.
    grants.set_global_scope("fs", {any_path});
    // table() works only on an rvalue, so the list is moved out and cannot be used afterwards.
    return std::move(grants).table();
}

shell::AppConfig build_launcher_context() {
#ifdef QV_TEST_BUILD
    // Lets the tests see how a start with a broken configuration ends.
    if (std::getenv("QUORVANE_TEST_BREAK_CONFIG"))
        throw std::runtime_error("configuration broken on request");
#endif
    shell::AppConfig config;
    config.identity = {"Quorvane-Launcher", "launcher", "2.1.0", "tarnivel.quorvane"};
    config.description = "Quorvane launcher";

    shell::WindowSettings main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Quorvane launcher";
    main.width = 800;
    main.height = 500;
    main.center = true;
    main.resizable = false;
    main.transparent = true;
    main.visible = false;
    main.decorations = false;
    main.theme = "dark";
    config.windows.push_back(std::move(main));

    config.pages = page_bundle();
    config.permissions = launcher_permissions();
    config.window_icon = window_icon();
#ifdef QV_TEST_BUILD
    // Only test builds let WebDriver drive the window and trust the test server's certificate.
    config.allow_automation = true;
    config.trusted_server_cert_file = QV_TEST_SERVER_CERT_FILE;
#endif
    return config;
}

}  // namespace quorvane::launcher
