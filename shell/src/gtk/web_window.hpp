/*
 * Declares the GTK and WebKit implementation of Window: each instance owns one top-level window
 * and one web view built from a WindowSettings, and shares the web context and user content
 * manager passed in. The two static members have GTK signal-handler signatures and receive the
 * instance as user data. destroyed() reports true whenever window_ is null, and the stored
 * callback is the hook for the window's end.
 */
#pragma once
#include <functional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "quorvane/shell/app_config.hpp"
#include "quorvane/shell/application.hpp"

namespace quorvane::shell {

// One top-level GTK window holding one web view, made from WindowSettings.
class WebWindow final : public Window {
  public:
    WebWindow(const WindowSettings& settings, WebKitWebContext* context,
              WebKitUserContentManager* content, bool automation, std::string start_uri);
    ~WebWindow() override;

    // The reference points into settings_ and lives as long as this object.
    const std::string& label() const override { return settings_.label; }
    void show() override;
    void hide() override;
    void unminimize() override;
    void minimize() override;
    void focus() override;
    void close() override;
    void start_dragging() override;
    void toggle_maximize() override;
    void set_resizable(bool value) override;
    void set_maximizable(bool value) override;
    nlohmann::json query(std::string_view what) const override;

    WebKitWebView* view() const { return view_; }
    bool destroyed() const { return window_ == nullptr; }
    // Called once the GTK window is gone (closed by the user, the page or the program).
    void on_destroyed(std::function<void()> callback) { destroyed_callback_ = std::move(callback); }

  private:
    static void handle_destroy(GtkWidget*, gpointer self);
    static gboolean handle_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);

    WindowSettings settings_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    bool minimized_ = false;
    bool maximized_ = false;
    std::function<void()> destroyed_callback_;
};

}  // namespace quorvane::shell
