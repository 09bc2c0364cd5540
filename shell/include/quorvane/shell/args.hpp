#pragma once
// Taking a command's text arguments by key, with the error texts the pages rely on.
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/result.hpp"
#include "quorvane/shell/command_call.hpp"

namespace quorvane::shell {

// The argument `key` of `call` as a text; failure: "invalid args `key` for command `name`: ...".
Result<std::string> take_text(const CommandCall& call, std::string_view key);

// The argument `key` of `call` as a list of texts, with the same failure texts.
Result<std::vector<std::string>> take_texts(const CommandCall& call, std::string_view key);

// How the JSON reader names an unexpected value: "null", "integer `5`", "map", ...
std::string describe_json_value(const nlohmann::json& value);

}  // namespace quorvane::shell
