#include "quorvane/shell/bridge_route.hpp"

#include <optional>
#include <string>

namespace quorvane::shell {

bool is_own_page(std::string_view uri) {
    return uri == kPageOrigin || (uri.starts_with(kPageOrigin) && uri.size() > kPageOrigin.size() &&
                                  uri[kPageOrigin.size()] == '/');
}

namespace {

using nlohmann::json;

constexpr std::string_view kPluginPrefix = "plugin:";

// Whether the text opens more than kMaxCallNesting brackets at a time, told by a flat scan:
// brackets inside strings do not count. What is no JSON may count wrong; the parser refuses it.
bool nests_too_deep(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxCallNesting) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

struct ReadCall {
    json message;
    bool too_deep = false;
    std::optional<std::string> argument;  // the member of `args` the bound was crossed in
};

ReadCall read_call(std::string_view text) {
    if (!nests_too_deep(text)) return {json::parse(text, nullptr, false), false, std::nullopt};
    // Read once more for the refusal, keeping nothing but the call's `key` and `name`, and those
    // only as scalars: the parser builds nothing it is told to drop, walks the text without
    // recursing, and on each object's end searches its parent for a dropped member (a parent of
    // two members at most).
    ReadCall call{json(), true, std::nullopt};
    std::string member;
    std::optional<std::string> argument;
    bool crossed = false;
    auto keep = [&](int depth, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::key:
                if (depth == 1) {
                    member = parsed.get<std::string>();
                    argument.reset();
                    return member == "key" || member == "name";
                }
                if (depth == 2) argument = parsed.get<std::string>();
                return true;
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start:
                if (depth == kMaxCallNesting && !crossed) {
                    crossed = true;
                    if (member == "args") call.argument = argument;
                }
                return depth == 0;
            default:
                return true;
        }
    };
    call.message = json::parse(text, keep, false);
    return call;
}

std::string too_deep_text(std::string_view command, const std::optional<std::string>& argument) {
    std::string text = "invalid args ";
    if (argument) text += "`" + *argument + "` ";
    return text + "for command `" + std::string(command) + "`: the call nests deeper than " +
           std::to_string(kMaxCallNesting) + " levels";
}

json take_args(json& message) {
    auto found = message.find("args");
    return found == message.end() ? json::object() : std::move(*found);
}

CallRoute route_plugin(ReadCall& call, const std::string& key, const CallSource& source,
                       const CallOrigin& origin, const PermissionTable& permissions,
                       const std::function<bool(std::string_view)>& has_set) {
    auto grants = permissions.resolve(key, source.window_label, source.window_label, origin);
    if (grants.empty()) return RefuseCall{not_allowed_text(key)};
    std::string_view rest = std::string_view(key).substr(kPluginPrefix.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos || !has_set(rest.substr(0, bar)))
        return RefuseCall{not_found_text(key)};
    std::string set(rest.substr(0, bar));
    std::string command(rest.substr(bar + 1));
    if (call.too_deep) return RefuseCall{too_deep_text(command, call.argument)};
    if (call.message.contains("bytes"))
        return RefuseCall{"invalid args for command `" + command +
                          "`: the IPC call used a bytes payload"};
    auto scopes = permissions.scopes_for(set, grants);
    return CallPlugin{std::move(set), std::move(command), take_args(call.message),
                      std::move(scopes)};
}

}  // namespace

CallRoute route_call(std::string_view text, std::string_view run_key, const CallSource& source,
                     const PermissionTable& permissions,
                     const std::function<bool(std::string_view)>& has_set) {
    ReadCall call = read_call(text);
    json& message = call.message;
    // Type checks first: value() of a member of another type throws.
    auto is_text = [&](const char* member) {
        auto found = message.find(member);
        return found != message.end() && found->is_string();
    };
    if (!message.is_object() || !is_text("key") || !is_text("name") ||
        message["key"].get_ref<const std::string&>() != run_key)
        return RefuseCall{std::string(kForeignCallText)};
    const CallOrigin origin{is_own_page(source.page_uri), std::string(source.page_uri)};
    std::string name = message["name"].get<std::string>();
    if (name.starts_with(kPluginPrefix))
        return route_plugin(call, name, source, origin, permissions, has_set);

    // The program's own commands are reachable only from its own pages.
    if (!origin.local) return RefuseCall{not_allowed_text(name)};
    if (call.too_deep) return RefuseCall{too_deep_text(name, call.argument)};
    if (auto bytes = message.find("bytes"); bytes != message.end()) {
        // None of the own commands takes a byte body; what is not a byte counts as 0.
        RawBytes raw;
        if (bytes->is_array())
            for (const auto& b : *bytes) {
                const auto value = b.is_number_integer() ? b.get<std::int64_t>() : -1;
                raw.push_back(value >= 0 && value <= 255 ? static_cast<std::uint8_t>(value) : 0);
            }
        return CallCommand{std::move(name), std::move(raw)};
    }
    return CallCommand{std::move(name), take_args(message)};
}

}  // namespace quorvane::shell
