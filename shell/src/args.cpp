#include "quorvane/shell/args.hpp"

#include <charconv>
#include <cmath>

namespace quorvane::shell {

std::string describe_json_value(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case nlohmann::json::value_t::number_float: {
            double d = value.get<double>();
            char buffer[64];
            auto end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
            std::string text(buffer, end);
            // Whole numbers keep a decimal point so they read as floating point.
            if (std::isfinite(d) && text.find_first_of(".eE") == std::string::npos) text += ".0";
            return "floating point `" + text + "`";
        }
        case nlohmann::json::value_t::string:
            return "string " + value.dump();
        case nlohmann::json::value_t::array:
        case nlohmann::json::value_t::binary:
            return "sequence";
        default:
            return "map";
    }
}

Result<std::string> take_text(const CommandCall& call, std::string_view key) {
    std::string prefix =
        "invalid args `" + std::string(key) + "` for command `" + call.name + "`: ";
    if (std::holds_alternative<RawBytes>(call.args)) {
        return fail(prefix + "command " + call.name + " expected a value for key " +
                    std::string(key) + " but the IPC call used a bytes payload");
    }
    const auto& args = std::get<nlohmann::json>(call.args);
    auto found = args.is_object() ? args.find(key) : args.end();
    if (!args.is_object() || found == args.end()) {
        return fail(prefix + "command " + call.name + " missing required key " + std::string(key));
    }
    if (!found->is_string()) {
        return fail(prefix + "invalid type: " + describe_json_value(*found) +
                    ", expected a string");
    }
    return found->get<std::string>();
}

}  // namespace quorvane::shell
