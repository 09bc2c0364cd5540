#pragma once
// A page's call of a command as the program's handlers receive it.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvane/shell/reply.hpp"

namespace quorvane::shell {

using RawBytes = std::vector<std::uint8_t>;

struct CommandCall {
    std::string name;
    // The named arguments (a JSON object), or a raw byte body that none of our commands takes.
    std::variant<nlohmann::json, RawBytes> args = nlohmann::json::object();
    std::string window_label;
    Reply reply;
};

// "Command <name> not found": what a page gets for a name nobody handles.
inline std::string not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

}  // namespace quorvane::shell
