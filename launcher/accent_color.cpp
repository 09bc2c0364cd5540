/*
 * Watches the desktop portal's accent colour on the session D-Bus and sends each new reading to
 * the pages as an "accentColorChange" event. track_accent_color moves the call's reply onto the
 * main thread, where a Watch keeps itself alive through self_, connects to the bus, subscribes to
 * SettingChanged and to the portal name vanishing, then asks for the current value with ReadOne
 * and falls back to Read. Every reading goes through parse_reading and accent_payload, and deliver
 * skips a payload equal to the last one sent. The call is answered once, in finish: rejected on
 * any fault, or resolved with null when the portal leaves after a reading was seen.
 */
#include "accent_color.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include <gio/gio.h>

#include "quorvane/shell/glib_ptr.hpp"

namespace quorvane::launcher {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "accent-color";

// std::to_chars without a format gives the shortest text that reads back to the same double, so
// 1.0 comes out as "1" and 0.5 as "0.5".
std::string channel_text(double value) {
    char buffer[32];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, end);
    // Only text with neither a point nor an exponent gets ".0" added: "1" becomes "1.0", while
    // "0.5" and "1e-05" stay as they are.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// The portal gives three doubles in [0, 1]; anything else means "no colour". Channels are 8-bit
// on every desktop we know, so the reading is taken at that precision.
std::optional<AccentColor> parse_reading(GVariant* value) {
    // A reference of our own lets the loop steal and release each variant layer, however many wrap
    // the tuple.
    g_autoptr(GVariant) inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        g_autoptr(GVariant) outer = g_steal_pointer(&inner);
        inner = g_variant_get_variant(outer);
    }
    std::optional<AccentColor> color;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE("(ddd)"))) {
        double c[3];
        g_variant_get(inner, "(ddd)", &c[0], &c[1], &c[2]);
        bool valid = true;
        for (double& v : c) {
            // The negated test also rejects NaN, which fails both comparisons.
            if (!(v >= 0.0 && v <= 1.0)) valid = false;
            // Snaps to the nearest 8-bit step, for example 0.5 * 255 = 127.5, which rounds to 128
            // and gives 128 / 255 ≈ 0.50196. Out-of-range channels are rounded too, but the
            // invalid flag still drops the whole colour.
            v = std::round(v * 255.0) / 255.0;
        }
        if (valid) color = AccentColor{c[0], c[1], c[2]};
    }
    // Left empty for any type other than "(ddd)" and for any channel outside [0, 1].
    return color;
}

class Watch : public std::enable_shared_from_this<Watch> {
  public:
    Watch(shell::AppHandle& app, shell::Reply reply) : app_(app), reply_(std::move(reply)) {}

    // Connecting to the bus may take a while (a bus started on demand): the main loop goes on.
    void start() {
        // Set before g_bus_get because only the raw pointer goes to the callback. shared_from_this
        // requires that the Watch is already owned by a shared_ptr, which the make_shared in
        // track_accent_color provides.
        self_ = shared_from_this();
        g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, this);
    }

  private:
    static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
        auto* watch = static_cast<Watch*>(data);  // kept alive by its self_ until it ends
        g_autoptr(GError) error = nullptr;
        // On failure the pointer is null and error is set, so the message read below exists.
        watch->bus_.reset(g_bus_get_finish(result, &error));
        if (!watch->bus_)
            return watch->fault(std::string("the desktop settings are not available: ") +
                                error->message);
        // The bus filters by sender, interface, member, path and a first argument equal to
        // kNamespace. on_changed still checks the key.
        watch->subscription_ = g_dbus_connection_signal_subscribe(
            watch->bus_.get(), kPortalName, kSettings, "SettingChanged", kPortalPath, kNamespace,
            G_DBUS_SIGNAL_FLAGS_NONE, on_changed, watch, nullptr);
        // If the name has no owner when the watch starts, on_vanished runs while seen_ is still
        // false, so it does nothing.
        watch->name_watch_ = g_bus_watch_name_on_connection(watch->bus_.get(), kPortalName,
                                                            G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                                            on_vanished, watch, nullptr);
        watch->read("ReadOne");
    }

    void read(const char* method) {
        // Each call carries a heap pair: a weak_ptr to the watch, and whether this request is the
        // Read fallback. on_read frees the pair.
        g_dbus_connection_call(bus_.get(), kPortalName, kPortalPath, kSettings, method,
                               g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_read,
                               new std::pair<std::weak_ptr<Watch>, bool>(
                                   weak_from_this(), std::string(method) == "Read"));
    }

    static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
        // Taking ownership first frees the pair on every return path, including when the watch is
        // already gone.
        std::unique_ptr<std::pair<std::weak_ptr<Watch>, bool>> state(
            static_cast<std::pair<std::weak_ptr<Watch>, bool>*>(data));
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) answer =
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        auto watch = state->first.lock();
        // A reply that arrives after finish is dropped, so the call is never answered twice.
        if (!watch || watch->ended_) return;
        if (!answer) {
            // Older portals have only Read.
            bool unknown = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
            // The flag allows only one fallback: an unknown Read ends in a fault and does not
            // retry without end.
            if (unknown && !state->second) return watch->read("Read");
            // No portal, or one without the colour: the watch ends here and the pages keep their
            // own colour.
            return watch->fault(std::string("the accent colour is not available: ") +
                                error->message);
        }
        // Child 0 of the "(v)" answer is the variant itself; parse_reading unwraps any further
        // layers.
        g_autoptr(GVariant) value = g_variant_get_child_value(answer, 0);
        watch->deliver(value);
    }

    static void on_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                           GVariant* parameters, gpointer data) {
        // The raw pointer stays valid because finish unsubscribes before it releases self_.
        auto* watch = static_cast<Watch*>(data);
        const char* ns = nullptr;
        const char* key = nullptr;
        g_autoptr(GVariant) value = nullptr;
        // "&s" borrows both strings from parameters, while "v" hands over a new reference that the
        // autoptr releases.
        g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
        if (std::string_view(ns) == kNamespace && std::string_view(key) == kKey)
            watch->deliver(value);
    }

    static void on_vanished(GDBusConnection*, const char*, gpointer data) {
        auto* watch = static_cast<Watch*>(data);
        // The reading stream ends with the portal.
        if (watch->seen_) watch->finish(true, nullptr);
    }

    void deliver(GVariant* value) {
        // This check also stops on_changed readings that arrive after the watch ended.
        if (ended_) return;
        auto color = parse_reading(value);
        if (!color) return fault("the desktop gives no accent colour");
        std::string payload = accent_payload(*color);
        // Set before the duplicate check, so a repeated value still counts as seen for
        // on_vanished.
        seen_ = true;
        // The first reading always goes out, because last_ starts empty and a payload never is.
        if (payload == last_) return;
        last_ = payload;
        // A failed emit ends the whole watch as a fault.
        if (auto sent = app_.emit("accentColorChange", payload); !sent) return fault(sent.error());
    }

    // Standard error and the call's rejection tell the same text.
    void fault(const std::string& message) {
        std::fprintf(stderr, "%s\n", message.c_str());
        finish(false, message);
    }

    void finish(bool ok, nlohmann::json value) {
        // finish runs at most once, whichever of fault or on_vanished calls it first.
        if (ended_) return;
        ended_ = true;
        if (ok)
            reply_.resolve(std::move(value));
        else
            reply_.reject(value.get<std::string>());
        // Signal and name handlers are removed before self_ is released, so none of them can reach
        // a freed watch.
        if (subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
        if (name_watch_) g_bus_unwatch_name(name_watch_);
        subscription_ = name_watch_ = 0;
        bus_.reset();
        auto keep = std::move(self_);  // may free this watch when the caller returns
    }

    shell::AppHandle& app_;
    shell::Reply reply_;
    shell::GObjectPtr<GDBusConnection> bus_;
    // Zero means not subscribed and not watching.
    guint subscription_ = 0;
    guint name_watch_ = 0;
    bool ended_ = false;
    bool seen_ = false;
    std::string last_;
    std::shared_ptr<Watch> self_;  // keeps the watch alive while it runs
};

}  // namespace

// Example: {1, 0.5, 0} gives "1.0|0.5|0.0".
std::string accent_payload(const AccentColor& color) {
    return channel_text(color.red) + "|" + channel_text(color.green) + "|" +
           channel_text(color.blue);
}

void track_accent_color(shell::AppHandle& app, shell::CommandCall& call) {
    // The watch waits on desktop messages delivered by the main loop; it never blocks a thread.
    auto reply = std::make_shared<shell::Reply>(std::move(call.reply));
    // app is captured by reference and must outlive the watch. make_shared is needed so that start
    // can call shared_from_this.
    app.run_on_main([&app, reply] { std::make_shared<Watch>(app, std::move(*reply))->start(); });
}

}  // namespace quorvane::launcher
