#pragma once
// The common frame of a plugin set: a table of named commands, argument readers with the
// launcher's error texts, and the hand-off of blocking work to the worker pool.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvane/result.hpp"
#include "quorvane/shell/plugin.hpp"

namespace quorvane::plugins {

using nlohmann::json;
using shell::AppHandle;
using shell::PluginCall;

// A command body: reads its arguments from the call and answers a value or an error text.
using CommandBody = std::function<Result<json>(AppHandle&, const PluginCall&)>;

enum class Runs { on_main, on_pool };

struct Command {
    Runs runs;
    CommandBody body;
};

class CommandSet : public shell::Plugin {
  public:
    CommandSet(std::string name, std::map<std::string, Command, std::less<>> commands)
        : name_(std::move(name)), commands_(std::move(commands)) {}

    std::string_view name() const override { return name_; }
    void handle(AppHandle& app, PluginCall call) override;

  private:
    std::string name_;
    std::map<std::string, Command, std::less<>> commands_;
};

// Runs `body` and answers the call with its outcome; a fault inside the body rejects the call.
void answer(AppHandle& app, PluginCall& call, const CommandBody& body);

// Argument readers. Each failure carries the full text the page receives.
Result<std::string> string_arg(const PluginCall& call, std::string_view key);
Result<std::optional<std::string>> optional_string_arg(const PluginCall& call,
                                                       std::string_view key);
Result<std::int64_t> integer_arg(const PluginCall& call, std::string_view key);
Result<std::optional<std::int64_t>> optional_integer_arg(const PluginCall& call,
                                                         std::string_view key);
Result<std::vector<std::string>> string_list_arg(const PluginCall& call, std::string_view key);
// A member of the optional object `options`; nothing when either is absent or null.
Result<std::optional<bool>> option_flag(const PluginCall& call, std::string_view name);
Result<std::optional<std::int64_t>> option_integer(const PluginCall& call, std::string_view name);

// The value under `key`, or nothing when absent or null.
const json* find_arg(const PluginCall& call, std::string_view key);
// "invalid args `key` for command `command`: <detail>"
Failure invalid_args(const PluginCall& call, std::string_view key, std::string_view detail);
// "invalid type: <what was found>, expected <expected>"
std::string invalid_type(const json& found, std::string_view expected);

// An errno as the pages see operating-system errors: "<message> (os error <n>)".
std::string os_error_text(int code);
// Text from outside (file names, program output, database text) made safe to carry as JSON.
std::string valid_utf8(std::string_view bytes);

}  // namespace quorvane::plugins
