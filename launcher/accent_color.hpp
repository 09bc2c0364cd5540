#pragma once
#include <optional>
#include <string>

#include "quorvane/shell/command_call.hpp"
#include "quorvane/shell/plugin.hpp"

namespace quorvane::launcher {

struct AccentColor {
    double red, green, blue;  // 0.0 to 1.0
};

// "r|g|b", each channel as the shortest text that reads back to the same double, with at least
// one digit after the decimal point.
std::string accent_payload(const AccentColor& color);

// Watches the desktop's accent colour and sends every new value to the pages as
// "accentColorChange"; answers only when the watch ends.
void track_accent_color(shell::AppHandle& app, shell::CommandCall& call);

}  // namespace quorvane::launcher
