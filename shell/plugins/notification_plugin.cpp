// System notifications through the desktop's notification service.
#include <mutex>

#include <libnotify/notify.h>

#include "command_set.hpp"
#include "quorvane/plugins/plugins.hpp"
#include "quorvane/shell/glib_ptr.hpp"

namespace quorvane::plugins {

namespace {

// libnotify keeps process-wide state; every use goes through this lock.
std::mutex notify_lock;

// The notification's texts sit in `options`, or directly in the arguments.
Result<json> notify(AppHandle& app, const PluginCall& call) {
    // When `options` is absent, the title and body are read from the call's own arguments instead.
    const json* options = find_arg(call, "options");
    if (options && !options->is_object())
        return invalid_args(call, "options", invalid_type(*options, "a map"));
    const json& texts = options ? *options : call.args;
    // A missing or null key counts as absent, so only a missing title fails. A non-string value
    // fails and names its type. If `texts` is not an object, every key is absent, so the call
    // fails on the title.
    auto text = [&](const char* key, bool required) -> Result<std::string> {
        auto it = texts.is_object() ? texts.find(key) : texts.end();
        if (it == texts.end() || it->is_null()) {
            if (!required) return std::string();
            return invalid_args(call, "options", std::string("missing required key ") + key);
        }
        if (!it->is_string()) return invalid_args(call, "options", invalid_type(*it, "a string"));
        return it->get<std::string>();
    };
    // The title is checked before the body, so a call with both wrong reports only the title.
    auto title = text("title", true);
    if (!title) return Failure{title.error()};
    auto body = text("body", false);
    if (!body) return Failure{body.error()};

    // The lock is held through initialisation, creation and showing, so `on_exit` cannot
    // uninitialise libnotify in the middle of these steps.
    std::lock_guard guard(notify_lock);
    // libnotify is initialised lazily on the first notification, under the product name. Later
    // calls skip this because `notify_is_initted` then reports true.
    if (!notify_is_initted() && !notify_init(app.config().identity.product_name.c_str()))
        return fail("the notification service could not be initialised");
    // Servers read the body as markup; the texts come from the network and stay plain.
    shell::GCharPtr escaped(g_markup_escape_text(body.value().c_str(), -1));
    // No icon is given. The handle is released by its owning pointer on every return path.
    shell::GObjectPtr<NotifyNotification> notification(
        notify_notification_new(title.value().c_str(), escaped.get(), nullptr));
    shell::GErrorPtr error;
    // On failure `error` is filled through `out_arg`, and its message becomes the rejection text.
    if (!notify_notification_show(notification.get(), shell::out_arg(error)))
        return fail(std::string("failed to show the notification: ") + error->message);
    return json(nullptr);
}

// No permission is ever asked for: `is_permission_granted` answers true, and both other permission
// commands answer "granted".
Result<json> granted_flag(AppHandle&, const PluginCall&) { return json(true); }
Result<json> granted_state(AppHandle&, const PluginCall&) { return json("granted"); }

class NotificationPlugin : public CommandSet {
  public:
    // Only `notify` runs on the pool; the fixed permission answers run on the main thread.
    NotificationPlugin()
        : CommandSet("notification", {{"notify", {Runs::on_pool, notify}},
                                      {"is_permission_granted", {Runs::on_main, granted_flag}},
                                      {"request_permission", {Runs::on_main, granted_state}},
                                      {"permission_state", {Runs::on_main, granted_state}}}) {}

    // Uninitialisation takes the same lock as `notify`, and it is skipped when no notification
    // ever initialised libnotify.
    void on_exit(AppHandle&) override {
        std::lock_guard guard(notify_lock);
        if (notify_is_initted()) notify_uninit();
    }
};

}  // namespace

std::unique_ptr<shell::Plugin> make_notification_plugin() {
    return std::make_unique<NotificationPlugin>();
}

}  // namespace quorvane::plugins
