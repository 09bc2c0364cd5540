/*
 * Wraps one GTK toplevel window holding a WebKit view. The constructor builds both from the
 * settings, loads the start URI and shows the window when asked. The destroy signal nulls
 * `window_` and `view_`. After that every method returns early and does nothing, `query` answers
 * null, and the destructor's `close` does nothing. `minimized_` and `maximized_` follow the
 * window-state events, and `settings_` holds the resizable and maximizable flags that
 * `toggle_maximize` and `query` read.
 */
#include "web_window.hpp"

namespace quorvane::shell {

WebWindow::WebWindow(const WindowSettings& settings, WebKitWebContext* context,
                     WebKitUserContentManager* content, bool automation, std::string start_uri)
    : settings_(settings) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, settings.title.c_str());
    gtk_window_set_decorated(window, settings.decorations);
    gtk_window_set_default_size(window, static_cast<int>(settings.width),
                                static_cast<int>(settings.height));
    if (settings.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    // This changes the process-wide default GtkSettings, so it affects every window; any value
    // other than "dark" selects the light preference.
    if (settings.theme) {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     *settings.theme == "dark", nullptr);
    }
    if (settings.transparent) {
        // The visual must be chosen before the window is realized.
        GdkScreen* screen = gtk_widget_get_screen(window_);
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
            gtk_widget_set_visual(window_, visual);
        gtk_widget_set_app_paintable(window_, TRUE);
    }

    // The view shares the caller's web context and content manager. The automation flag goes to
    // `g_object_new` because it is a construct-only property.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                         "user-content-manager", content,
                                         "is-controlled-by-automation", automation, nullptr));
    if (settings.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view_, &clear);
    }
    WebKitSettings* web = webkit_web_view_get_settings(view_);
    // Developer tools are on only under automation. Console output goes to stdout whenever
    // QUORVANE_CONSOLE is set, even to an empty value.
    webkit_settings_set_enable_developer_extras(web, automation);
    webkit_settings_set_javascript_can_access_clipboard(web, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(web, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(
        web, g_getenv("QUORVANE_CONSOLE") != nullptr);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // The window is not mapped yet, so a non-resizable window is fixed at the configured width and
    // height.
    set_resizable(settings.resizable);
    g_signal_connect(window_, "destroy", G_CALLBACK(handle_destroy), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(handle_window_state), this);
    // window.close() from the page, or the automation session ending.
    g_signal_connect_swapped(view_, "close", G_CALLBACK(+[](WebWindow* self) { self->close(); }),
                             this);
    gtk_widget_show(GTK_WIDGET(view_));
    gtk_widget_realize(window_);
    webkit_web_view_load_uri(view_, start_uri.c_str());
    if (settings.visible) show();
}

WebWindow::~WebWindow() { close(); }

void WebWindow::handle_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    self->window_ = nullptr;
    self->view_ = nullptr;
    // The callback is cleared before it runs, so it runs at most once even if it re-enters this
    // window.
    if (self->destroyed_callback_) std::exchange(self->destroyed_callback_, nullptr)();
}

gboolean WebWindow::handle_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    // Both flags come from the new state bits, e.g. a maximized window that gets iconified sets
    // both to true.
    self->minimized_ = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    self->maximized_ = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    return FALSE;
}

void WebWindow::show() {
    if (!window_) return;
    gtk_widget_show(window_);
}

void WebWindow::hide() {
    if (window_) gtk_widget_hide(window_);
}

void WebWindow::unminimize() {
    if (!window_) return;
    gtk_window_deiconify(GTK_WINDOW(window_));
    // The window-state event that confirms it comes later; a focus() right after must already
    // see the window as restored.
    minimized_ = false;
}

void WebWindow::minimize() {
    if (window_) gtk_window_iconify(GTK_WINDOW(window_));
}

void WebWindow::focus() {
    // Does nothing for a hidden or minimized window; this is why `unminimize` clears `minimized_`
    // at once.
    if (!window_ || !gtk_widget_get_visible(window_) || minimized_) return;
    gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void WebWindow::close() {
    if (window_) gtk_widget_destroy(window_);
}

void WebWindow::start_dragging() {
    if (!window_) return;
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // Starts a move with button 1 from the pointer's current position.
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
}

void WebWindow::toggle_maximize() {
    // The toggle is ignored unless both flags are set, so `set_resizable(false)` also blocks
    // maximizing here.
    if (!window_ || !settings_.maximizable || !settings_.resizable) return;
    if (maximized_)
        gtk_window_unmaximize(GTK_WINDOW(window_));
    else
        gtk_window_maximize(GTK_WINDOW(window_));
}

void WebWindow::set_resizable(bool value) {
    settings_.resizable = value;
    if (!window_) return;
    // GTK sizes a non-resizable window to its content's preferred size, which a page can make
    // wider than the window; the window stays GTK-resizable and equal min and max hints fix it.
    GtkWindow* window = GTK_WINDOW(window_);
    if (!value) {
        // An unmapped window keeps the configured size, e.g. 800x600. A mapped one is fixed at its
        // current size, so turning resizing off does not snap it back.
        int width = static_cast<int>(settings_.width), height = static_cast<int>(settings_.height);
        if (gtk_widget_get_mapped(window_)) gtk_window_get_size(window, &width, &height);
        GdkGeometry hints{};
        hints.min_width = hints.max_width = width;
        hints.min_height = hints.max_height = height;
        gtk_window_set_geometry_hints(
            window, nullptr, &hints,
            static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    } else {
        // Null geometry with an empty mask removes the min and max hints again.
        gtk_window_set_geometry_hints(window, nullptr, nullptr, GdkWindowHints{});
    }
}

// Only records the flag; `toggle_maximize` and `query` are what honour it.
void WebWindow::set_maximizable(bool value) { settings_.maximizable = value; }

nlohmann::json WebWindow::query(std::string_view what) const {
    if (!window_) return nullptr;
    GtkWindow* window = GTK_WINDOW(window_);
    // Size and position are read before any name is checked, even for queries that do not use
    // them.
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(window, &width, &height);
    gtk_window_get_position(window, &x, &y);
    int scale = gtk_widget_get_scale_factor(window_);
    if (what == "is_visible") return static_cast<bool>(gtk_widget_get_visible(window_));
    if (what == "is_minimized") return minimized_;
    if (what == "is_maximized") return maximized_;
    if (what == "is_resizable") return settings_.resizable;
    if (what == "is_maximizable") return settings_.maximizable;
    if (what == "is_minimizable") return settings_.minimizable;
    if (what == "is_closable") return settings_.closable;
    if (what == "is_decorated") return static_cast<bool>(gtk_window_get_decorated(window));
    if (what == "is_focused") return static_cast<bool>(gtk_window_is_active(window));
    if (what == "is_fullscreen") return false;
    if (what == "is_enabled") return true;
    // A window with no title reports an empty string.
    if (what == "title") return std::string(gtk_window_get_title(window) ?: "");
    // A window without a configured theme reports "dark".
    if (what == "theme") return settings_.theme.value_or("dark");
    if (what == "scale_factor") return scale;
    // Sizes are scaled to device pixels: 800x600 at scale 2 reports 1600x1200. The inner and outer
    // forms give the same numbers.
    if (what == "inner_size" || what == "outer_size")
        return {{"width", width * scale}, {"height", height * scale}};
    if (what == "inner_position" || what == "outer_position")
        return {{"x", x * scale}, {"y", y * scale}};
    return nullptr;
}

}  // namespace quorvane::shell
