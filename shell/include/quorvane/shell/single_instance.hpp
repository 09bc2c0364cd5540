#pragma once
// Single-instance guard. The first start listens on a per-user local socket named from the
// application identifier; a later start hands it its working directory and arguments and ends with
// exit code 0 before any window exists.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quorvane/shell/plugin.hpp"

namespace quorvane::shell {

using SecondInstanceCallback =
    std::function<void(AppHandle& app, std::vector<std::string> args, std::string cwd)>;

std::unique_ptr<Plugin> make_single_instance_plugin(SecondInstanceCallback callback,
                                                    std::vector<std::string> argv);

// The hand-over text: cwd, then every argument, joined with "|".
std::string encode_hand_over(const std::string& cwd, const std::vector<std::string>& argv);
// Splits a received hand-over into (cwd, args); invalid UTF-8 becomes U+FFFD.
std::pair<std::string, std::vector<std::string>> decode_hand_over(std::string_view text);

}  // namespace quorvane::shell
