#pragma once
// Single-instance guard. The first start listens on a local socket named from the application
// identifier (<identifier>-sim) in a folder no other user can enter: $XDG_RUNTIME_DIR when it is
// private to this user, else the data folder. A later start of the same user hands it its working
// directory and arguments and ends with exit code 0 before any window exists. Both sides check the
// other's uid: a socket of another user is replaced, a client of another user is hung up on. A
// socket left by a killed launcher is taken over.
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
