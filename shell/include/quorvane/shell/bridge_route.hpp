#pragma once
// Where a page's call goes: refused, to a plugin command set, or to the program's own commands.
// A pure decision over the posted message, the calling page and the permission table; the
// application carries it out.
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvane/shell/command_call.hpp"
#include "quorvane/shell/permissions.hpp"

namespace quorvane::shell {

// The origin of the program's own pages.
inline constexpr std::string_view kPageOrigin = "quorvane://localhost";

// True for the origin itself and every address below it.
bool is_own_page(std::string_view uri);

// What a message without this run's key, or not shaped as a call, is answered.
inline constexpr std::string_view kForeignCallText =
    "the call was refused: it did not come from this program's pages";

// The deepest a call text may nest (the call object itself is the first level). Real calls nest a
// few levels; copying, comparing or writing a JSON value recurses once per level, so a deeper text
// is refused before anything but a flat scan has looked at it.
inline constexpr int kMaxCallNesting = 256;

struct RefuseCall {
    std::string text;
};

struct CallPlugin {
    std::string set;
    std::string command;
    nlohmann::json args;
    std::vector<const CommandScope*> scopes;
};

struct CallCommand {
    std::string name;
    std::variant<nlohmann::json, RawBytes> args;
};

using CallRoute = std::variant<RefuseCall, CallPlugin, CallCommand>;

struct CallSource {
    std::string_view page_uri;  // the calling page's address
    std::string_view window_label;
};

// `text` is the posted call as JSON text, {key, name, args} (or {key, name, bytes}); `has_set`
// tells whether a plugin command set of that name is registered. The scopes point into
// `permissions`.
CallRoute route_call(std::string_view text, std::string_view run_key, const CallSource& source,
                     const PermissionTable& permissions,
                     const std::function<bool(std::string_view set)>& has_set);

}  // namespace quorvane::shell
