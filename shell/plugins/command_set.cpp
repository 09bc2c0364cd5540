/*
 * Dispatches a set's named command, either at once on the main thread or on the worker pool, and
 * turns the body's Result into exactly one resolve or reject of the call's Reply. The argument
 * readers build failures whose text is exactly what the page receives. An absent key and a null
 * value are treated alike. A missing required key and a value of the wrong type get different
 * messages, and the option readers look one level down, inside the "options" object.
 */
#include "command_set.hpp"

#include <exception>
#include <memory>

#include <glib.h>

#include "quorvane/shell/command_call.hpp"
#include "quorvane/shell/glib_ptr.hpp"

namespace quorvane::plugins {

void CommandSet::handle(AppHandle& app, PluginCall call) {
    auto found = commands_.find(call.command);
    if (found == commands_.end()) {
        call.reply.reject(shell::not_found_text("plugin:" + name_ + "|" + call.command));
        return;
    }
    // handle is called on the main thread, so an on_main body runs right here, before handle
    // returns.
    if (found->second.runs == Runs::on_main) {
        answer(app, call, found->second.body);
        return;
    }
    // The pool takes copyable tasks only; the call (and its one reply) travels behind a pointer.
    auto shared = std::make_shared<PluginCall>(std::move(call));
    // The body is copied into the task, and app is captured by reference, so the app must outlive
    // every task spawned for a call.
    app.spawn([&app, shared, body = found->second.body] { answer(app, *shared, body); });
}

// Either branch, or a thrown std::exception (answered with its what() text), settles the reply
// exactly once.
void answer(AppHandle& app, PluginCall& call, const CommandBody& body) {
    try {
        auto outcome = body(app, call);
        if (outcome)
            call.reply.resolve(std::move(outcome).value());
        else
            call.reply.reject(outcome.error());
    } catch (const std::exception& e) {
        call.reply.reject(e.what());
    }
}

// The pointer points into call.args and is valid only while the call lives. When the arguments are
// not an object, every key reads as absent.
const json* find_arg(const PluginCall& call, std::string_view key) {
    if (!call.args.is_object()) return nullptr;
    auto it = call.args.find(key);
    if (it == call.args.end() || it->is_null()) return nullptr;
    return &*it;
}

Failure invalid_args(const PluginCall& call, std::string_view key, std::string_view detail) {
    return fail("invalid args `" + std::string(key) + "` for command `" + call.command +
                "`: " + std::string(detail));
}

// For example, found 3.5 with expected "an integer" gives "invalid type: floating point `3.5`,
// expected an integer". A string is dumped with its quotes, and any type not listed falls to
// "map".
std::string invalid_type(const json& found, std::string_view expected) {
    std::string what;
    switch (found.type()) {
        case json::value_t::null:
            what = "null";
            break;
        case json::value_t::boolean:
            what = "boolean `" + found.dump() + "`";
            break;
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            what = "integer `" + found.dump() + "`";
            break;
        case json::value_t::number_float:
            what = "floating point `" + found.dump() + "`";
            break;
        case json::value_t::string:
            what = "string " + found.dump();
            break;
        case json::value_t::array:
            what = "sequence";
            break;
        default:
            what = "map";
            break;
    }
    return "invalid type: " + what + ", expected " + std::string(expected);
}

namespace {

// With key "path" and command "read", this gives "invalid args `path` for command `read`: command
// read missing required key path".
Failure missing(const PluginCall& call, std::string_view key) {
    return invalid_args(call, key,
                        "command " + call.command + " missing required key " + std::string(key));
}

}  // namespace

Result<std::optional<std::string>> optional_string_arg(const PluginCall& call,
                                                       std::string_view key) {
    const json* value = find_arg(call, key);
    if (!value) return std::optional<std::string>{};
    if (!value->is_string()) return invalid_args(call, key, invalid_type(*value, "a string"));
    return std::optional<std::string>{value->get<std::string>()};
}

// A wrong type is reported by the optional reader and passed on unchanged. Only an absent or null
// value becomes the missing-key failure.
Result<std::string> string_arg(const PluginCall& call, std::string_view key) {
    auto value = optional_string_arg(call, key);
    if (!value) return Failure{value.error()};
    if (!value.value()) return missing(call, key);
    return *value.value();
}

Result<std::optional<std::int64_t>> optional_integer_arg(const PluginCall& call,
                                                         std::string_view key) {
    const json* value = find_arg(call, key);
    if (!value) return std::optional<std::int64_t>{};
    // Only JSON integers pass, so 2.0 is a floating-point value and is rejected.
    if (value->is_number_integer()) return std::optional<std::int64_t>{value->get<std::int64_t>()};
    return invalid_args(call, key, invalid_type(*value, "an integer"));
}

Result<std::int64_t> integer_arg(const PluginCall& call, std::string_view key) {
    auto value = optional_integer_arg(call, key);
    if (!value) return Failure{value.error()};
    if (!value.value()) return missing(call, key);
    return *value.value();
}

// The list is required. Its first element that is not a string fails the whole read, naming that
// element's type.
Result<std::vector<std::string>> string_list_arg(const PluginCall& call, std::string_view key) {
    const json* value = find_arg(call, key);
    if (!value) return missing(call, key);
    if (!value->is_array()) return invalid_args(call, key, invalid_type(*value, "a sequence"));
    std::vector<std::string> items;
    for (const auto& item : *value) {
        if (!item.is_string()) return invalid_args(call, key, invalid_type(item, "a string"));
        items.push_back(item.get<std::string>());
    }
    return items;
}

namespace {

// The member `name` of `options`, after checking that `options` is an object.
Result<const json*> option(const PluginCall& call, std::string_view name) {
    // When "options" is absent or null, no option has a value and this is not an error. When
    // "options" is present but not an object, asking for any member fails. Such failures, and
    // those of the readers below, name "options" as the key, not the member.
    const json* options = find_arg(call, "options");
    if (!options) return static_cast<const json*>(nullptr);
    if (!options->is_object())
        return invalid_args(call, "options", invalid_type(*options, "a map"));
    auto it = options->find(name);
    if (it == options->end() || it->is_null()) return static_cast<const json*>(nullptr);
    return &*it;
}

}  // namespace

Result<std::optional<bool>> option_flag(const PluginCall& call, std::string_view name) {
    auto value = option(call, name);
    if (!value) return Failure{value.error()};
    if (!value.value()) return std::optional<bool>{};
    if (!value.value()->is_boolean())
        return invalid_args(call, "options", invalid_type(*value.value(), "a boolean"));
    return std::optional<bool>{value.value()->get<bool>()};
}

Result<std::optional<std::int64_t>> option_integer(const PluginCall& call, std::string_view name) {
    auto value = option(call, name);
    if (!value) return Failure{value.error()};
    if (!value.value()) return std::optional<std::int64_t>{};
    if (!value.value()->is_number_integer())
        return invalid_args(call, "options", invalid_type(*value.value(), "an integer"));
    return std::optional<std::int64_t>{value.value()->get<std::int64_t>()};
}

// For ENOENT this gives the GLib message followed by " (os error 2)".
std::string os_error_text(int code) {
    return std::string(g_strerror(code)) + " (os error " + std::to_string(code) + ")";
}

// Valid input is returned unchanged. Otherwise, GLib replaces the invalid bytes with U+FFFD, and
// the result is copied into a std::string before the GLib buffer's holder goes out of scope.
std::string valid_utf8(std::string_view bytes) {
    if (g_utf8_validate_len(bytes.data(), bytes.size(), nullptr)) return std::string(bytes);
    shell::GCharPtr text(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
    return text.get();
}

}  // namespace quorvane::plugins
