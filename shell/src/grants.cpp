/*
 * Fills a GrantList with fixed command names, each add call pairing a set name with the commands
 * listed for it. add_core_sets covers the app, event, image, menu, path, resources, tray and
 * webview sets in one call. add_window_queries adds names only to the window set. The two methods
 * do not call each other, so a list holds the window entries only if add_window_queries is called
 * as well.
 */
#include "quorvane/shell/grants.hpp"

namespace quorvane::shell {

// Eight sets are added here, each with its whole list in one add call; menu has the longest list,
// with twenty-two names.
void GrantList::add_core_sets() {
    add("app", {"name", "version", "webview_version"});
    add("event", {"emit", "emit_to", "listen", "unlisten"});
    add("image", {"from_bytes", "from_path", "new", "rgba", "size"});
    add("menu", {"append",
                 "create_default",
                 "get",
                 "insert",
                 "is_checked",
                 "is_enabled",
                 "items",
                 "new",
                 "popup",
                 "prepend",
                 "remove",
                 "remove_at",
                 "set_accelerator",
                 "set_as_app_menu",
                 "set_as_help_menu_for_nsapp",
                 "set_as_window_menu",
                 "set_as_windows_menu_for_nsapp",
                 "set_checked",
                 "set_enabled",
                 "set_icon",
                 "set_text",
                 "text"});
    add("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                 "resolve_directory"});
    add("resources", {"close"});
    add("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                 "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                 "set_visible"});
    add("webview",
        {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
}

// Touches only the window set: nothing from add_core_sets is added here, and none of these names
// is added there.
void GrantList::add_window_queries() {
    add("window", {"available_monitors",
                   "current_monitor",
                   "cursor_position",
                   "get_all_windows",
                   "inner_position",
                   "inner_size",
                   "internal_toggle_maximize",
                   "is_closable",
                   "is_decorated",
                   "is_enabled",
                   "is_focused",
                   "is_fullscreen",
                   "is_maximizable",
                   "is_maximized",
                   "is_minimizable",
                   "is_minimized",
                   "is_resizable",
                   "is_visible",
                   "monitor_from_point",
                   "outer_position",
                   "outer_size",
                   "primary_monitor",
                   "scale_factor",
                   "theme",
                   "title"});
}

}  // namespace quorvane::shell
