#include "quorvane/shell/bridge_route.hpp"

namespace quorvane::shell {

bool is_own_page(std::string_view uri) {
    return uri == kPageOrigin || (uri.starts_with(kPageOrigin) && uri.size() > kPageOrigin.size() &&
                                  uri[kPageOrigin.size()] == '/');
}

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

nlohmann::json named_args(const nlohmann::json& message) {
    return message.value("args", nlohmann::json::object());
}

CallRoute route_plugin(const nlohmann::json& message, const std::string& key,
                       const CallSource& source, const CallOrigin& origin,
                       const PermissionTable& permissions,
                       const std::function<bool(std::string_view)>& has_set) {
    auto grants = permissions.resolve(key, source.window_label, source.window_label, origin);
    if (grants.empty()) return RefuseCall{not_allowed_text(key)};
    std::string_view rest = std::string_view(key).substr(kPluginPrefix.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos || !has_set(rest.substr(0, bar)))
        return RefuseCall{not_found_text(key)};
    std::string set(rest.substr(0, bar));
    std::string command(rest.substr(bar + 1));
    if (message.contains("bytes"))
        return RefuseCall{"invalid args for command `" + command +
                          "`: the IPC call used a bytes payload"};
    auto scopes = permissions.scopes_for(set, grants);
    return CallPlugin{std::move(set), std::move(command), named_args(message), std::move(scopes)};
}

}  // namespace

CallRoute route_call(const nlohmann::json& message, std::string_view run_key,
                     const CallSource& source, const PermissionTable& permissions,
                     const std::function<bool(std::string_view)>& has_set) {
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
        return route_plugin(message, name, source, origin, permissions, has_set);

    // The program's own commands are reachable only from its own pages.
    if (!origin.local) return RefuseCall{not_allowed_text(name)};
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
    return CallCommand{std::move(name), named_args(message)};
}

}  // namespace quorvane::shell
