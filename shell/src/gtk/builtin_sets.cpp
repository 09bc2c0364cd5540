/*
 * Implements the shell's two built-in command sets. WindowSet finds its target window, then maps
 * each command name to a Window method. Action commands answer null, query names answer
 * `Window::query`'s value, and unknown names get a not-found rejection. EventSet checks the event
 * name before any command, acknowledges listen and unlisten without keeping native state, and
 * passes emit and emit_to to the application's `emit`.
 */
#include "builtin_sets.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace quorvane::shell {
namespace {

using nlohmann::json;

// Only a string `label` names another window; `{"label": 3}` or no label targets the calling
// window.
std::string label_of(const PluginCall& call) {
    if (auto it = call.args.find("label"); it != call.args.end() && it->is_string())
        return it->get<std::string>();
    return call.window_label;
}

class WindowSet final : public Plugin {
  public:
    explicit WindowSet(Application& app) : app_(app) {}
    std::string_view name() const override { return "window"; }

    // The window lookup comes before the command check, so even an unknown command on a missing
    // window is rejected as "window not found". Any branch that does not return falls through to
    // the final `resolve(nullptr)`.
    void handle(AppHandle&, PluginCall call) override {
        const std::string& command = call.command;
        Window* window = app_.window(label_of(call));
        if (!window) {
            call.reply.reject("window not found");
            return;
        }
        // An absent or non-boolean argument gives nullopt, so `"value": "true"` is rejected rather
        // than coerced.
        auto flag = [&](const char* key) -> std::optional<bool> {
            auto it = call.args.find(key);
            if (it == call.args.end() || !it->is_boolean()) return std::nullopt;
            return it->get<bool>();
        };
        if (command == "show") {
            window->show();
        } else if (command == "hide") {
            window->hide();
        } else if (command == "minimize") {
            window->minimize();
        } else if (command == "unminimize") {
            window->unminimize();
        } else if (command == "set_focus") {
            window->focus();
        } else if (command == "close") {
            window->close();
        } else if (command == "start_dragging") {
            window->start_dragging();
        } else if (command == "internal_toggle_maximize") {
            window->toggle_maximize();
        } else if (command == "set_resizable" || command == "set_maximizable") {
            auto value = flag("value");
            if (!value) {
                call.reply.reject("invalid args `value` for command `" + command +
                                  "`: expected a boolean");
                return;
            }
            if (command == "set_resizable")
                window->set_resizable(*value);
            else
                window->set_maximizable(*value);
        } else if (command == "set_effects" || command == "set_shadow") {
            // Blur effects and shadows are the compositor's business on Linux; the page draws
            // its own translucent tint.
        } else if (is_query(command)) {
            call.reply.resolve(window->query(command));
            return;
        } else {
            call.reply.reject(not_found_text("plugin:window|" + command));
            return;
        }
        call.reply.resolve(nullptr);
    }

  private:
    // Linear search over the 18 names. A name must be listed here to reach `query`; any other name
    // ends in the not-found rejection.
    static bool is_query(std::string_view command) {
        static constexpr std::array queries{
            "is_visible",     "is_minimized",   "is_maximized",  "is_resizable", "is_maximizable",
            "is_minimizable", "is_closable",    "is_decorated",  "is_focused",   "is_fullscreen",
            "is_enabled",     "title",          "theme",         "scale_factor", "inner_size",
            "outer_size",     "inner_position", "outer_position"};
        return std::find(queries.begin(), queries.end(), command) != queries.end();
    }

    // A reference, so the Application must outlive this set.
    Application& app_;
};

// Empty names fail, and so does any character outside the set: "app:ready/1" passes, "app ready"
// fails. The unsigned char parameter keeps `isalnum` defined for bytes above 127.
bool valid_event_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

class EventSet final : public Plugin {
  public:
    std::string_view name() const override { return "event"; }

    // The event check runs before the command dispatch. An unknown command with a bad or missing
    // event name therefore gets the event-name error, not the not-found one.
    void handle(AppHandle& app, PluginCall call) override {
        auto event = call.args.find("event");
        if (event == call.args.end() || !event->is_string() ||
            !valid_event_name(event->get<std::string>())) {
            call.reply.reject(
                "invalid args `event` for command `" + call.command +
                "`: event names may only hold letters, digits, '-', '/', ':' and '_'");
            return;
        }
        if (call.command == "listen") {
            // Handlers live in the page; granting the call is what registers them.
            call.reply.resolve(call.args.value("handler", json(nullptr)));
        } else if (call.command == "unlisten") {
            call.reply.resolve(nullptr);
        } else if (call.command == "emit" || call.command == "emit_to") {
            // Both emit forms use only the event name and payload; a missing payload is sent as
            // null. A failed emit rejects with the error text from the application.
            auto sent =
                app.emit(event->get<std::string>(), call.args.value("payload", json(nullptr)));
            if (sent)
                call.reply.resolve(nullptr);
            else
                call.reply.reject(sent.error());
        } else {
            call.reply.reject(not_found_text("plugin:event|" + call.command));
        }
    }
};

}  // namespace

// The set stores `app` by reference; the caller keeps ownership of the application.
std::unique_ptr<Plugin> make_window_set(Application& app) {
    return std::make_unique<WindowSet>(app);
}
std::unique_ptr<Plugin> make_event_set() { return std::make_unique<EventSet>(); }

}  // namespace quorvane::shell
