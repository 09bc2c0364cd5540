/*
 * Reads typed arguments out of a command call's payload and words the refusal when one is missing
 * or of the wrong kind. take_value looks the key up in a JSON object payload and refuses byte
 * payloads and anything that is not an object. take_text and take_texts build on it and check the
 * JSON type, and describe_json_value names the offending value in the message. Every failure opens
 * with the same prefix naming the key and the command.
 */
#include "quorvane/shell/args.hpp"

#include <charconv>
#include <cmath>

namespace quorvane::shell {

namespace {

// Shared prefix: key "path" in command "open" gives "invalid args `path` for command `open`: ".
std::string argument_error(const CommandCall& call, std::string_view key) {
    return "invalid args `" + std::string(key) + "` for command `" + call.name + "`: ";
}

// The argument `key` of `call`, or the failure naming what is missing.
Result<const nlohmann::json*> take_value(const CommandCall& call, std::string_view key) {
    // A bytes payload has no named keys, so it is refused before any lookup.
    if (std::holds_alternative<RawBytes>(call.args)) {
        return fail(argument_error(call, key) + "command " + call.name +
                    " expected a value for key " + std::string(key) +
                    " but the IPC call used a bytes payload");
    }
    const auto& args = std::get<nlohmann::json>(call.args);
    // find is only asked of an object; an array, string or null payload gets the same missing-key
    // failure as an object without the key.
    auto found = args.is_object() ? args.find(key) : args.end();
    if (!args.is_object() || found == args.end()) {
        return fail(argument_error(call, key) + "command " + call.name + " missing required key " +
                    std::string(key));
    }
    // The pointer points into call.args and is valid only while the call lives unchanged.
    return &*found;
}

}  // namespace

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
            // With no precision given, to_chars writes the shortest text that reads back to the
            // same double: 3.0 comes out as "3", which the check below turns into "3.0", while
            // 1e21 keeps its exponent form and infinity stays "inf".
            auto end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
            std::string text(buffer, end);
            // Whole numbers keep a decimal point so they read as floating point.
            if (std::isfinite(d) && text.find_first_of(".eE") == std::string::npos) text += ".0";
            return "floating point `" + text + "`";
        }
        case nlohmann::json::value_t::string:
            // dump quotes and escapes the text, so it reads as, e.g., string "abc".
            return "string " + value.dump();
        case nlohmann::json::value_t::array:
        case nlohmann::json::value_t::binary:
            return "sequence";
        default:
            return "map";
    }
}

// A number or other type is refused, not converted, e.g. "invalid type: integer `5`, expected a
// string".
Result<std::string> take_text(const CommandCall& call, std::string_view key) {
    auto value = take_value(call, key);
    if (!value) return fail(value.error());
    if (!value.value()->is_string()) {
        return fail(argument_error(call, key) +
                    "invalid type: " + describe_json_value(*value.value()) + ", expected a string");
    }
    return value.value()->get<std::string>();
}

Result<std::vector<std::string>> take_texts(const CommandCall& call, std::string_view key) {
    auto value = take_value(call, key);
    if (!value) return fail(value.error());
    const nlohmann::json& list = *value.value();
    if (!list.is_array()) {
        return fail(argument_error(call, key) + "invalid type: " + describe_json_value(list) +
                    ", expected a sequence");
    }
    std::vector<std::string> texts;
    texts.reserve(list.size());
    // Every item must be a string; the first one that is not ends the read with no partial list.
    // An empty array yields an empty vector.
    for (const auto& item : list) {
        if (!item.is_string()) {
            return fail(argument_error(call, key) + "invalid type: " + describe_json_value(item) +
                        ", expected a string");
        }
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

}  // namespace quorvane::shell
